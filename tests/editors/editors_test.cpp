// The video editors: the Kdenlive effect description and the Shotcut panel
// made at build time, checked control by control against `dotweaver params
// --json`; and projects written in each editor's saved form, rendered by
// melt, against the command's renders byte for byte.
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "frei0r/Frei0rModule.h"

namespace {

using f0rtest::Quote;
using json = nlohmann::json;

std::string Slurp(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

struct Outcome {
    int code;
    std::string out, err;
};

Outcome Shell(const std::string &cmd) {
    const std::string out = f0rtest::TempPath("stdout.txt"), err = f0rtest::TempPath("stderr.txt");
    const int status = std::system((cmd + " >" + Quote(out) + " 2>" + Quote(err)).c_str());
    Outcome r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(out), Slurp(err)};
    std::remove(out.c_str());
    std::remove(err.c_str());
    return r;
}

// The value controls as the command lists them.
json Controls() {
    const Outcome r = Shell(Quote(DOTWEAVER_CLI_PATH) + " params --json");
    EXPECT_EQ(r.code, 0) << r.err;
    json all = json::parse(r.out, nullptr, false);
    json controls = json::array();
    if (!all.is_array()) {
        ADD_FAILURE() << "params --json: " << r.out.substr(0, 200);
        return controls;
    }
    for (const json &p : all) {
        const std::string type = p.value("type", "");
        if (type == "layer" || type == "group_start" || type == "group_end") continue;
        controls.push_back(p);
    }
    return controls;
}

std::vector<std::string> Split(const std::string &s, char sep) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(s);
    while (std::getline(in, part, sep)) parts.push_back(part);
    return parts;
}

std::string Unescape(std::string s) {
    const std::pair<const char *, const char *> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
    for (const auto &e : entities) {
        for (size_t at = s.find(e.first); at != std::string::npos; at = s.find(e.first, at + 1)) {
            s.replace(at, std::strlen(e.first), e.second);
        }
    }
    return s;
}

// ------------------------------------------------------------ descriptions

// One <parameter> of the Kdenlive description: attributes and the text of
// its child elements.
struct KParam {
    std::map<std::string, std::string> attr;
    std::map<std::string, std::string> child;
    double Num(const std::string &key) const {
        auto it = attr.find(key);
        return it == attr.end() ? NAN : std::strtod(it->second.c_str(), nullptr);
    }
};

struct KEffect {
    std::map<std::string, std::string> attr;
    std::string name, description;
    std::vector<KParam> params;
    const KParam *Find(const std::string &name) const {
        for (const KParam &p : params) {
            auto it = p.attr.find("name");
            if (it != p.attr.end() && it->second == name) return &p;
        }
        return nullptr;
    }
};

std::map<std::string, std::string> Attributes(const std::string &text) {
    std::map<std::string, std::string> attr;
    static const std::regex kAttr("([A-Za-z_:]+)=\"([^\"]*)\"");
    for (std::sregex_iterator it(text.begin(), text.end(), kAttr), end; it != end; ++it) {
        attr[(*it)[1]] = Unescape((*it)[2]);
    }
    return attr;
}

KEffect ReadKdenlive(const std::string &path) {
    const std::string xml = Slurp(path);
    KEffect e;
    std::smatch m;
    if (std::regex_search(xml, m, std::regex("<effect ([^>]*)>"))) e.attr = Attributes(m[1]);
    const std::string head = xml.substr(0, xml.find("<parameter"));
    if (std::regex_search(head, m, std::regex("<name>([^<]*)</name>"))) e.name = Unescape(m[1]);
    if (std::regex_search(head, m, std::regex("<description>([^<]*)</description>"))) {
        e.description = Unescape(m[1]);
    }
    static const std::regex kParam("<parameter ([^>]*)>([^]*?)</parameter>");
    static const std::regex kChild("<([a-z]+)>([^<]*)</\\1>");
    for (std::sregex_iterator it(xml.begin(), xml.end(), kParam), end; it != end; ++it) {
        KParam p;
        p.attr = Attributes((*it)[1]);
        const std::string body = (*it)[2];
        for (std::sregex_iterator c(body.begin(), body.end(), kChild); c != end; ++c) {
            p.child[(*c)[1]] = Unescape((*c)[2]);
        }
        e.params.push_back(p);
    }
    return e;
}

std::string ColorHex(const json &rgb, const char *prefix, bool alpha) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%s%02x%02x%02x%s", prefix, rgb[0].get<int>(), rgb[1].get<int>(),
                  rgb[2].get<int>(), alpha ? "ff" : "");
    return buf;
}

// The plug-in's points are pixels of its 1920x1080 reference frame; the
// editors carry them as fractions of the frame.
constexpr double kReferenceW = 1920.0, kReferenceH = 1080.0;

TEST(KdenliveDescription, EveryControlInItsOwnUnits) {
    const KEffect e = ReadKdenlive(DOTWEAVER_KDENLIVE_EFFECT);
    EXPECT_EQ(e.attr.at("tag"), "frei0r.dotweaver");
    EXPECT_EQ(e.attr.at("id"), "frei0r.dotweaver");
    EXPECT_EQ(e.attr.at("type"), "video");
    EXPECT_NE(e.name.find("Halftone"), std::string::npos) << e.name;
    EXPECT_FALSE(e.description.empty());
    // No controls list: an editor cannot show it, and would store "0".
    EXPECT_EQ(e.Find("controls"), nullptr);

    const json controls = Controls();
    ASSERT_FALSE(controls.empty());
    size_t described = 0;
    for (const json &c : controls) {
        const std::string label = c["label"], type = c["type"];
        SCOPED_TRACE(label);
        if (type == "point") {
            const double def[2] = {c["default"][0].get<double>() / kReferenceW,
                                   c["default"][1].get<double>() / kReferenceH};
            int axis = 0;
            for (const char *part : {" Fraction X", " Fraction Y"}) {
                const KParam *p = e.Find(label + part);
                ASSERT_NE(p, nullptr) << part;
                EXPECT_EQ(p->attr.at("type"), "animated");
                EXPECT_EQ(p->Num("factor"), 100.0);
                EXPECT_EQ(p->Num("default"), def[axis]);
                EXPECT_EQ(p->Num("min"), -100.0);
                EXPECT_EQ(p->Num("max"), 200.0);
                EXPECT_EQ(p->attr.at("suffix"), " %");
                ++axis;
                ++described;
            }
            continue;
        }
        const KParam *p = e.Find(label);
        ASSERT_NE(p, nullptr);
        ++described;
        EXPECT_EQ(p->child.at("name"), label);
        if (type == "popup") {
            EXPECT_EQ(p->attr.at("type"), "list");
            const std::vector<std::string> choices = c["choices"];
            EXPECT_EQ(Split(p->attr.at("paramlist"), ';'), choices);
            EXPECT_EQ(Split(p->child.at("paramlistdisplay"), ','), choices);
            EXPECT_EQ(p->attr.at("default"), choices.at(c["default"].get<size_t>() - 1));
        } else if (type == "checkbox") {
            EXPECT_EQ(p->attr.at("type"), "bool");
            EXPECT_EQ(p->attr.at("default"), std::to_string(c["default"].get<int>()));
        } else if (type == "color") {
            EXPECT_EQ(p->attr.at("type"), "color");
            EXPECT_EQ(p->attr.at("default"), ColorHex(c["default"], "0x", true));
        } else if (type == "slider" || type == "angle") {
            // Keyframable; shown = stored x factor, no offset.
            EXPECT_EQ(p->attr.at("type"), "animated");
            const double lo = type == "angle" ? -180.0 : c["valid_min"].get<double>();
            const double hi = type == "angle" ? 180.0 : c["valid_max"].get<double>();
            const double def = c["default"].get<double>();
            EXPECT_EQ(p->Num("min"), lo);
            EXPECT_EQ(p->Num("max"), hi);
            EXPECT_DOUBLE_EQ(p->Num("default") * p->Num("factor"), def);
            // The factor reaches the whole range: 1.0 is the maximum, and
            // a signed control's -1.0 its minimum.
            EXPECT_EQ(p->Num("factor"), hi);
            if (lo < 0) {
                EXPECT_EQ(-p->Num("factor"), lo);
            }
            EXPECT_EQ(p->Num("decimals"), type == "angle" ? 1.0 : 0.0);
            const std::string suffix = p->attr.at("suffix");
            if (label == "Cell Size" || label == "Offset X" || label == "Wave Scale") {
                EXPECT_EQ(suffix, " px");
            } else if (label == "Rotation") {
                EXPECT_EQ(suffix, "\u00b0");
            } else if (label == "Mix" || label == "Contrast" || label == "Grain") {
                EXPECT_EQ(suffix, " %");
            }
        } else {
            ADD_FAILURE() << "unexpected type " << type;
        }
    }
    EXPECT_EQ(e.params.size(), described);  // nothing else
}

// Shotcut: meta.qml finds the filter and lists the keyframable numbers;
// ui.qml shows every control in its units, starts a new filter at the
// plug-in's defaults and lists them all for presets.
TEST(ShotcutPanel, EveryControlInItsOwnUnits) {
    const std::string dir = DOTWEAVER_SHOTCUT_DIR;
    const std::string meta = Slurp(dir + "/meta.qml"), ui = Slurp(dir + "/ui.qml");
    ASSERT_FALSE(meta.empty());
    ASSERT_FALSE(ui.empty());
    EXPECT_TRUE(std::filesystem::is_regular_file(dir + "/icon.svg"));
    EXPECT_NE(meta.find("type: Metadata.Filter"), std::string::npos);
    EXPECT_NE(meta.find("mlt_service: 'frei0r.dotweaver'"), std::string::npos);
    EXPECT_NE(meta.find("qml: 'ui.qml'"), std::string::npos);
    EXPECT_NE(meta.find("icon: 'icon.svg'"), std::string::npos);
    EXPECT_NE(meta.find("halftone dots newsprint comic CMYK"), std::string::npos);
    EXPECT_NE(meta.find("name: qsTr(\"Halftone"), std::string::npos);

    // Keyframable numbers in meta.qml: property, minimum, maximum (stored).
    std::map<std::string, std::pair<double, double>> keyframed;
    static const std::regex kMetaParam(
        "property: '([^']*)'\\s+isCurve: true\\s+minimum: ([-0-9.e]+)\\s+maximum: ([-0-9.e]+)");
    for (std::sregex_iterator it(meta.begin(), meta.end(), kMetaParam), end; it != end; ++it) {
        keyframed[(*it)[1]] = {std::stod((*it)[2]), std::stod((*it)[3])};
    }
    // New filters: the values setDefaults() writes.
    std::map<std::string, std::string> defaults;
    const std::string set_defaults = ui.substr(ui.find("function setDefaults"),
                                               ui.find("function setControls") - ui.find("function setDefaults"));
    static const std::regex kSet("filter\\.set\\('([^']*)', '?([^')]*)'?\\);");
    for (std::sregex_iterator it(set_defaults.begin(), set_defaults.end(), kSet), end; it != end; ++it) {
        defaults[(*it)[1]] = (*it)[2];
    }
    auto block = [&](const std::string &id) {
        const size_t at = ui.find("id: " + id + "\n");
        return at == std::string::npos ? std::string() : ui.substr(at, 600);
    };
    auto field = [](const std::string &text, const std::string &key) {
        std::smatch m;
        return std::regex_search(text, m, std::regex(key + ": ([^\\n]*)")) ? std::string(m[1]) : std::string();
    };
    auto id_of = [](const std::string &label) {
        std::string id = "c";
        for (char ch : label) {
            if (std::isalnum(static_cast<unsigned char>(ch))) id += ch;
        }
        return id;
    };
    const std::string preset = field(ui.substr(ui.find("id: preset")), "parameters");

    for (const json &c : Controls()) {
        const std::string label = c["label"], type = c["type"];
        SCOPED_TRACE(label);
        if (type == "point") {
            const double def[2] = {c["default"][0].get<double>() / kReferenceW,
                                   c["default"][1].get<double>() / kReferenceH};
            int axis = 0;
            for (const char *part : {" Fraction X", " Fraction Y"}) {
                const std::string name = label + part;
                ASSERT_EQ(keyframed.count(name), 1u) << name;
                EXPECT_EQ(keyframed[name], std::make_pair(-1.0, 2.0));
                EXPECT_EQ(std::stod(defaults.at(name)), def[axis++]);
                const std::string b = block(id_of(name));
                EXPECT_EQ(field(b, "minimumValue"), "-100");
                EXPECT_EQ(field(b, "maximumValue"), "200");
                EXPECT_NE(preset.find("'" + name + "'"), std::string::npos);
            }
            continue;
        }
        EXPECT_NE(preset.find("'" + label + "'"), std::string::npos);
        const std::string b = block(id_of(label));
        ASSERT_FALSE(b.empty());
        if (type == "popup") {
            std::string model;
            for (const std::string ch : c["choices"]) model += (model.empty() ? "'" : ", '") + ch + "'";
            EXPECT_EQ(field(b, "model"), "[" + model + "]");
            EXPECT_EQ(defaults.at(label), c["choices"][c["default"].get<size_t>() - 1]);
        } else if (type == "checkbox") {
            EXPECT_NE(ui.find("CheckBox {\n            id: " + id_of(label)), std::string::npos);
            EXPECT_EQ(defaults.at(label), std::to_string(c["default"].get<int>()));
        } else if (type == "color") {
            EXPECT_NE(ui.find("Shotcut.ColorPicker {\n            id: " + id_of(label)), std::string::npos);
            EXPECT_EQ(defaults.at(label), ColorHex(c["default"], "#", false));
        } else if (type == "slider" || type == "angle") {
            const double lo = type == "angle" ? -180.0 : c["valid_min"].get<double>();
            const double hi = type == "angle" ? 180.0 : c["valid_max"].get<double>();
            EXPECT_NE(ui.find("Shotcut.SliderSpinner {\n            id: " + id_of(label)), std::string::npos);
            EXPECT_EQ(std::stod(field(b, "minimumValue")), lo);
            EXPECT_EQ(std::stod(field(b, "maximumValue")), hi);
            // Stored = shown / scale, the scale being the maximum.
            EXPECT_NE(field(b, "onValueChanged").find("value / " + field(b, "maximumValue")),
                      std::string::npos);
            EXPECT_DOUBLE_EQ(std::stod(defaults.at(label)) * hi, c["default"].get<double>());
            ASSERT_EQ(keyframed.count(label), 1u);
            EXPECT_EQ(keyframed[label].first * hi, lo);
            EXPECT_EQ(keyframed[label].second, 1.0);
        } else {
            ADD_FAILURE() << "unexpected type " << type;
        }
    }
}

// ---------------------------------------------------------------- projects

enum class Editor { kKdenlive, kShotcut };

// One project setting: a parameter as the editor stores it. `keys` holds
// the stored value at the first and the last frame of a keyframed number.
struct Stored {
    std::string name;
    std::string value;
    double keys[2] = {NAN, NAN};
};

struct ProjectCase {
    const char *name;
    std::vector<Stored> stored;
    // The command's --set items, for all frames; for a keyframed Cell Size
    // the item is added per frame from the interpolated value.
    std::vector<std::string> sets;
    bool keyframed_cell_size = false;
};

// Numbers as editors write them: six significant digits.
std::string G(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

constexpr int kW = 64, kH = 48, kFrames = 4;

const std::vector<ProjectCase> &ProjectCases() {
    static const std::vector<ProjectCase> cases = {
        {"heart_cell_size_12", {{"Shape", "Heart"}, {"Cell Size", G(12 / 300.0)}},
         {"Shape=Heart", "Cell Size=12"}},
        {"cmyk_rotation_minus_30", {{"Color Scheme", "CMYK"}, {"Rotation", G(-30 / 180.0)}},
         {"Color Scheme=CMYK", "Rotation=-30"}},
        {"hard_mix_texture",
         {{"Blend Style", "Hard Mix"}, {"Cell Size", G(7 / 300.0)}, {"Grain", G(0.5)},
          {"Black Wear", G(0.4)}, {"Paper Tint", G(0.35)}, {"Softness", G(0.2)}},
         {"Blend Style=Hard Mix", "Cell Size=7", "Grain=50", "Black Wear=40", "Paper Tint=35",
          "Softness=20"}},
        {"gradient_both_points",
         {{"Gradient Amount", G(0.8)}, {"Gradient Start Fraction X", G(0.25)},
          {"Gradient Start Fraction Y", G(0.5)}, {"Gradient End Fraction X", G(0.75)},
          {"Gradient End Fraction Y", G(1.0)}, {"Start Color", "RED"}, {"End Color", "BLUE"},
          {"Cell Size", G(6 / 300.0)}, {"Offset X", G(-7 / 2000.0)}},
         {"Gradient Amount=80", "Gradient Start=16,24", "Gradient End=48,48", "Start Color=255,0,0",
          "End Color=0,64,255", "Cell Size=6", "Offset X=-7"}},
        {"inks_misregistration",
         {{"Color Scheme", "CMYK"}, {"Cell Size", G(8 / 300.0)}, {"Black Generation", G(0.5)},
          {"Cyan Angle", G(-20 / 180.0)}, {"Magenta Angle", G(60 / 180.0)},
          {"Yellow Angle", G(10 / 180.0)}, {"Black Angle", G(30 / 180.0)},
          {"Cyan Ink", "RISO BLUE"}, {"Magenta Ink", "PINK"}, {"Yellow Ink", "WHITE"},
          {"Misregistration", G(3 / 50.0)}},
         {"Color Scheme=CMYK", "Cell Size=8", "Black Generation=50", "Cyan Angle=-20",
          "Magenta Angle=60", "Yellow Angle=10", "Black Angle=30", "Cyan Ink=0,120,191",
          "Magenta Ink=255,72,176", "Yellow Ink=255,255,255", "Misregistration=3"}},
        {"cell_size_keyframed_8_to_40",
         {{"Cell Size", "", {8 / 300.0, 40 / 300.0}}},
         {},
         true},
    };
    return cases;
}

// Test names and messages show a case by its name.
void PrintTo(const ProjectCase &c, std::ostream *os) { *os << c.name; }
void PrintTo(Editor e, std::ostream *os) { *os << (e == Editor::kKdenlive ? "Kdenlive" : "Shotcut"); }

// Colours in each editor's saved form.
std::string ColorValue(Editor editor, const std::string &v) {
    if (v == "RED") return editor == Editor::kKdenlive ? "0xff0000ff" : "#ff0000";
    if (v == "BLUE") return editor == Editor::kKdenlive ? "0x0040ffff" : "#0040ff";
    if (v == "RISO BLUE") return editor == Editor::kKdenlive ? "0x0078bfff" : "#0078bf";
    if (v == "PINK") return editor == Editor::kKdenlive ? "0xff48b0ff" : "#ff48b0";
    if (v == "WHITE") return editor == Editor::kKdenlive ? "0xffffffff" : "#ffffff";
    return v;
}

std::string Time(int frame) {  // 25 frames/s
    char buf[32];
    std::snprintf(buf, sizeof buf, "00:00:00.%03d", frame * 40);
    return buf;
}

std::string XmlText(const std::string &s) {
    std::string out;
    for (char c : s) out += c == '&' ? "&amp;" : c == '<' ? "&lt;" : std::string(1, c);
    return out;
}

class EditorProjects : public ::testing::TestWithParam<std::tuple<Editor, ProjectCase>> {
protected:
    void SetUp() override {
#ifdef DOTWEAVER_SANITIZED_BUILD
        GTEST_SKIP() << "sanitizer build: melt is not instrumented and cannot load a module "
                        "built with the sanitizers";
#endif
        ASSERT_EQ(Shell("command -v melt").code, 0) << "melt is missing: bash scripts/deps.sh installs it";
        setenv("FREI0R_PATH", std::filesystem::path(DOTWEAVER_FREI0R_PATH).parent_path().string().c_str(), 1);
        dir_ = f0rtest::TempPath("");
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        dir_ += "/";
        // A lossless clip: raw RGBA frames, and the same in PNG-in-MOV.
        for (int f = 0; f < kFrames; ++f) {
            std::vector<uint8_t> frame = f0rtest::TestPicture(kW, kH);
            for (size_t i = 0; i < frame.size(); i += 4) frame[i + 1] = uint8_t(frame[i + 1] + 50 * f);
            frames_.push_back(frame);
            clip_.insert(clip_.end(), frame.begin(), frame.end());
        }
        std::ofstream(dir_ + "clip.rgba", std::ios::binary)
            .write(reinterpret_cast<const char *>(clip_.data()), std::streamsize(clip_.size()));
        const Outcome r = Shell("ffmpeg -v error -y -f rawvideo -pix_fmt rgba -s " + std::to_string(kW) + "x" +
                                std::to_string(kH) + " -r 25 -i " + Quote(dir_ + "clip.rgba") +
                                " -c:v png -pix_fmt rgba " + Quote(dir_ + "clip.mov"));
        ASSERT_EQ(r.code, 0) << r.err;
    }
    void TearDown() override {
        if (!dir_.empty() && !HasFailure()) std::filesystem::remove_all(dir_);
    }

    // Every parameter of the description at its stored default, then the
    // case's values, as Kdenlive writes a clip's effect.
    std::string KdenliveFilter(const ProjectCase &c) {
        const KEffect e = ReadKdenlive(DOTWEAVER_KDENLIVE_EFFECT);
        std::map<std::string, std::string> values;
        std::vector<std::string> order;
        for (const KParam &p : e.params) {
            const std::string name = p.attr.at("name");
            std::string v = p.attr.at("default");
            if (p.attr.at("type") == "animated") v = "00:00:00.000=" + v;
            values[name] = v;
            order.push_back(name);
        }
        for (const Stored &s : c.stored) {
            EXPECT_EQ(values.count(s.name), 1u) << s.name << " is not in the description";
            const KParam *p = e.Find(s.name);
            if (!std::isnan(s.keys[0])) {
                values[s.name] = Time(0) + "=" + G(s.keys[0]) + ";" + Time(kFrames - 1) + "=" + G(s.keys[1]);
            } else if (p && p->attr.at("type") == "animated") {
                values[s.name] = "00:00:00.000=" + s.value;
            } else {
                values[s.name] = ColorValue(Editor::kKdenlive, s.value);
            }
        }
        std::string x = "    <filter id=\"filter0\">\n"
                        "     <property name=\"mlt_service\">frei0r.dotweaver</property>\n"
                        "     <property name=\"kdenlive_id\">frei0r.dotweaver</property>\n";
        for (const std::string &name : order) {
            x += "     <property name=\"" + XmlText(name) + "\">" + XmlText(values[name]) + "</property>\n";
        }
        x += "     <property name=\"kdenlive:collapsed\">0</property>\n    </filter>\n";
        return x;
    }

    // The properties the panel sets for a new filter (its defaults), then
    // the case's values, as Shotcut writes a clip's filter.
    std::string ShotcutFilter(const ProjectCase &c) {
        const std::string ui = Slurp(std::string(DOTWEAVER_SHOTCUT_DIR) + "/ui.qml");
        const size_t from = ui.find("function setDefaults"), to = ui.find("function setControls");
        const std::string set_defaults = ui.substr(from, to - from);
        std::map<std::string, std::string> values;
        std::vector<std::string> order;
        static const std::regex kSet("filter\\.set\\('([^']*)', '?([^')]*)'?\\);");
        for (std::sregex_iterator it(set_defaults.begin(), set_defaults.end(), kSet), end; it != end; ++it) {
            values[(*it)[1]] = (*it)[2];
            order.push_back((*it)[1]);
        }
        for (const Stored &s : c.stored) {
            EXPECT_EQ(values.count(s.name), 1u) << s.name << " is not set by the panel";
            values[s.name] = std::isnan(s.keys[0])
                                 ? ColorValue(Editor::kShotcut, s.value)
                                 : Time(0) + "=" + G(s.keys[0]) + ";" + Time(kFrames - 1) + "=" + G(s.keys[1]);
        }
        std::string x = "    <filter id=\"filter0\" out=\"" + Time(kFrames - 1) + "\">\n"
                        "      <property name=\"mlt_service\">frei0r.dotweaver</property>\n"
                        "      <property name=\"shotcut:filter\">dotweaver</property>\n";
        for (const std::string &name : order) {
            x += "      <property name=\"" + XmlText(name) + "\">" + XmlText(values[name]) + "</property>\n";
        }
        x += "    </filter>\n";
        return x;
    }

    std::string Project(Editor editor, const ProjectCase &c) {
        const std::string profile =
            "<profile description=\"64x48 25 fps\" width=\"64\" height=\"48\" progressive=\"1\" "
            "sample_aspect_num=\"1\" sample_aspect_den=\"1\" display_aspect_num=\"4\" "
            "display_aspect_den=\"3\" frame_rate_num=\"25\" frame_rate_den=\"1\" colorspace=\"709\"/>\n";
        const std::string out = Time(kFrames - 1);
        std::string x = "<?xml version='1.0' encoding='utf-8'?>\n";
        if (editor == Editor::kKdenlive) {
            // Kdenlive: clip effects inside the timeline entry.
            x += "<mlt LC_NUMERIC=\"C\" producer=\"main_bin\" version=\"7.12.0\" root=\"" + dir_ + "\">\n " +
                 profile +
                 " <producer id=\"producer0\" in=\"00:00:00.000\" out=\"" + out + "\">\n"
                 "  <property name=\"length\">" + std::to_string(kFrames) + "</property>\n"
                 "  <property name=\"eof\">pause</property>\n"
                 "  <property name=\"resource\">clip.mov</property>\n"
                 "  <property name=\"mlt_service\">avformat-novalidate</property>\n"
                 "  <property name=\"kdenlive:id\">2</property>\n"
                 " </producer>\n"
                 " <playlist id=\"playlist0\">\n"
                 "  <entry producer=\"producer0\" in=\"00:00:00.000\" out=\"" + out + "\">\n"
                 "   <property name=\"kdenlive:id\">2</property>\n" +
                 KdenliveFilter(c) +
                 "  </entry>\n </playlist>\n"
                 " <tractor id=\"tractor0\" in=\"00:00:00.000\" out=\"" + out + "\">\n"
                 "  <track hide=\"audio\" producer=\"playlist0\"/>\n </tractor>\n</mlt>\n";
        } else {
            // Shotcut: clip filters inside the clip's producer.
            x += "<mlt LC_NUMERIC=\"C\" version=\"7.12.0\" title=\"Shotcut version 22.12.21\" "
                 "producer=\"main_bin\" root=\"" + dir_ + "\">\n  " + profile +
                 "  <producer id=\"producer0\" in=\"00:00:00.000\" out=\"" + out + "\">\n"
                 "    <property name=\"length\">" + std::to_string(kFrames) + "</property>\n"
                 "    <property name=\"eof\">pause</property>\n"
                 "    <property name=\"resource\">clip.mov</property>\n"
                 "    <property name=\"mlt_service\">avformat-novalidate</property>\n" +
                 ShotcutFilter(c) +
                 "  </producer>\n"
                 "  <playlist id=\"playlist0\">\n"
                 "    <property name=\"shotcut:video\">1</property>\n"
                 "    <property name=\"shotcut:name\">V1</property>\n"
                 "    <entry producer=\"producer0\" in=\"00:00:00.000\" out=\"" + out + "\"/>\n"
                 "  </playlist>\n"
                 "  <tractor id=\"tractor0\" shotcut=\"1\" in=\"00:00:00.000\" out=\"" + out + "\">\n"
                 "    <track producer=\"playlist0\"/>\n  </tractor>\n</mlt>\n";
        }
        return x;
    }

    std::string dir_;
    std::vector<std::vector<uint8_t>> frames_;
    std::vector<uint8_t> clip_;
};

TEST_P(EditorProjects, MeltRendersTheCommandsFrames) {
    const Editor editor = std::get<0>(GetParam());
    const ProjectCase &c = std::get<1>(GetParam());
    const std::string project = dir_ + "project.mlt", out = dir_ + "out.rgba";
    std::ofstream(project) << Project(editor, c);

    // melt now and then ends with status 0 having written nothing on a busy
    // machine; such a run is tried again, up to three times.
    Outcome r{};
    std::string got;
    for (int attempt = 0; attempt < 3 && got.empty(); ++attempt) {
        std::remove(out.c_str());
        r = Shell("timeout 120 melt -silent " + Quote(project) + " -consumer " + Quote("avformat:" + out) +
                  " f=rawvideo pix_fmt=rgba real_time=-1");
        got = Slurp(out);
    }
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err.find("dotweaver:"), std::string::npos) << r.err;  // nothing refused
    const size_t frame_bytes = size_t(kW) * kH * 4;
    ASSERT_EQ(got.size(), frame_bytes * kFrames) << r.err << Slurp(project);

    for (int f = 0; f < kFrames; ++f) {
        SCOPED_TRACE("frame " + std::to_string(f));
        std::vector<std::string> sets = c.sets;
        if (c.keyframed_cell_size) {
            // Linear between the keys (MLT's "="), then whole pixels.
            const double a = std::stod(G(8 / 300.0)), b = std::stod(G(40 / 300.0));
            const double stored = a + (b - a) * f / double(kFrames - 1);
            sets.push_back("Cell Size=" + std::to_string(std::lround(stored * 300.0)));
        }
        const std::vector<uint8_t> expected = f0rtest::CommandRender(frames_[size_t(f)], kW, kH, sets);
        const std::vector<uint8_t> frame(got.begin() + long(frame_bytes * f),
                                         got.begin() + long(frame_bytes * (f + 1)));
        ASSERT_EQ(expected.size(), frame_bytes);
        EXPECT_EQ(f0rtest::FirstDifference(frame, expected), -1);
        // The settings took: the frame differs from the defaults' render.
        EXPECT_NE(frame, f0rtest::CommandRender(frames_[size_t(f)], kW, kH, {}));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, EditorProjects,
    ::testing::Combine(::testing::Values(Editor::kKdenlive, Editor::kShotcut),
                       ::testing::ValuesIn(ProjectCases())),
    [](const ::testing::TestParamInfo<std::tuple<Editor, ProjectCase>> &info) {
        return std::string(std::get<0>(info.param) == Editor::kKdenlive ? "kdenlive_" : "shotcut_") +
               std::get<1>(info.param).name;
    });

}  // namespace
