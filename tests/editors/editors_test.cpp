// The video editors: the Kdenlive effect description and the Shotcut panel
// made at build time, checked control by control against `dotweaver params
// --json`; and projects written in each editor's saved form, rendered by
// melt, against the command's renders byte for byte.
#include <dlfcn.h>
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

// Reads in binary mode, so raw frames and preset files come back byte for byte. A file that can't
// be opened gives an empty string rather than an error, and RenderAndCompare() relies on that to
// notice a melt run that wrote nothing.
std::string Slurp(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// What a shell command left behind: its exit status, or -1 if it did not exit normally, and the
// full text of both output streams.
struct Outcome {
    int code;
    std::string out, err;
};

// Runs the command through the shell with both streams sent to temporary files, reads them back
// and deletes them. The redirections are appended to the end of the text, so in a compound command
// they apply to its last part alone.
Outcome Shell(const std::string &cmd) {
    const std::string out = f0rtest::TempPath("stdout.txt"), err = f0rtest::TempPath("stderr.txt");
    const int status = std::system((cmd + " >" + Quote(out) + " 2>" + Quote(err)).c_str());
    // An exit status exists only after a normal exit, so a run ended by a signal is turned into -1
    // and can't pass for a 0. The files are read here, before the removals below.
    Outcome r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(out), Slurp(err)};
    std::remove(out.c_str());
    std::remove(err.c_str());
    return r;
}

// The value controls as the command lists them.
json Controls() {
    // The plug-in's own command is the reference the editor files are checked against, so a
    // control added there without a matching editor entry makes the description and panel tests
    // fail.
    const Outcome r = Shell(Quote(DOTWEAVER_CLI_PATH) + " params --json");
    EXPECT_EQ(r.code, 0) << r.err;
    // With exceptions switched off, invalid JSON becomes a discarded value. That is not an array,
    // so the check below reports it with the first 200 characters of the output, and the caller
    // gets an empty list.
    json all = json::parse(r.out, nullptr, false);
    json controls = json::array();
    if (!all.is_array()) {
        ADD_FAILURE() << "params --json: " << r.out.substr(0, 200);
        return controls;
    }
    for (const json &p : all) {
        const std::string type = p.value("type", "");
        // Layers and group markers hold no value that an editor could store, so neither
        // description is expected to carry them.
        if (type == "layer" || type == "group_start" || type == "group_end") continue;
        controls.push_back(p);
    }
    return controls;
}

// Empty parts between separators are kept, but one after a final separator is not: "a;;b" gives
// three parts and "a;" gives one. An empty string gives an empty list.
std::vector<std::string> Split(const std::string &s, char sep) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(s);
    while (std::getline(in, part, sep)) parts.push_back(part);
    return parts;
}

// Turns the five predefined XML entities back into characters. The ampersand has to come last:
// "&amp;lt;" stands for the text "&lt;", and decoding "&amp;" first would let a later pass turn it
// into "<".
std::string Unescape(std::string s) {
    const std::pair<const char *, const char *> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
    for (const auto &e : entities) {
        // The search resumes one character after the replacement, so an ampersand just produced is
        // not read again as the start of another entity: "&amp;amp;" ends as "&amp;".
        for (size_t at = s.find(e.first); at != std::string::npos; at = s.find(e.first, at + 1)) {
            s.replace(at, std::strlen(e.first), e.second);
        }
    }
    return s;
}

// The Shotcut panel's property names (the filter's parameter indices) by
// the names projects saved before them used (the parameter names), as the
// panel's adoptSavedNames() lists them.
std::map<std::string, std::string> ShotcutNames() {
    const std::string ui = Slurp(std::string(DOTWEAVER_SHOTCUT_DIR) + "/ui.qml");
    std::map<std::string, std::string> names;
    // Cutting the text at the first closing brace keeps the pattern below from picking up quoted
    // pairs elsewhere in the panel. Without the marker the map is empty, and the callers' count
    // checks then fail.
    const size_t from = ui.find("var names = {");
    if (from == std::string::npos) return names;
    const std::string list = ui.substr(from, ui.find('}', from) - from);
    static const std::regex kPair("'([0-9]+)': '([^']*)'");
    for (std::sregex_iterator it(list.begin(), list.end(), kPair), end; it != end; ++it) {
        // The panel lists index to name; the map is stored the other way round, because the tests
        // start from a parameter name and need its property.
        names[(*it)[2]] = (*it)[1];
    }
    return names;
}

// ------------------------------------------------------------ descriptions

// One <parameter> of the Kdenlive description: attributes and the text of
// its child elements.
struct KParam {
    // Values are stored with their entities already decoded, as plain text; Num() converts on
    // demand.
    std::map<std::string, std::string> attr;
    std::map<std::string, std::string> child;
    // A missing attribute gives NaN, which equals nothing, so an EXPECT_EQ on it fails even where
    // the expected number is 0.
    double Num(const std::string &key) const {
        auto it = attr.find(key);
        return it == attr.end() ? NAN : std::strtod(it->second.c_str(), nullptr);
    }
};

// The whole effect as ReadKdenlive() finds it, with the parameters in file order. KdenliveFilter()
// writes its properties in that same order.
struct KEffect {
    std::map<std::string, std::string> attr;
    std::string name, description;
    std::vector<KParam> params;
    // Matches the name attribute, not the child element holding the displayed name. The pointer
    // leads into params, so it is valid only while this effect lives and its list is unchanged.
    const KParam *Find(const std::string &name) const {
        for (const KParam &p : params) {
            auto it = p.attr.find("name");
            if (it != p.attr.end() && it->second == name) return &p;
        }
        return nullptr;
    }
};

// Picks out name="value" pairs from the inside of a tag. Values must be in double quotes, and if a
// name appears twice the later value wins.
std::map<std::string, std::string> Attributes(const std::string &text) {
    std::map<std::string, std::string> attr;
    static const std::regex kAttr("([A-Za-z_:]+)=\"([^\"]*)\"");
    for (std::sregex_iterator it(text.begin(), text.end(), kAttr), end; it != end; ++it) {
        attr[(*it)[1]] = Unescape((*it)[2]);
    }
    return attr;
}

// Reads the description with patterns instead of an XML parser, so it depends on the file's plain
// layout: no nested parameters, and child elements that hold text alone. Whatever does not match
// stays empty and is caught by the tests' expectations.
KEffect ReadKdenlive(const std::string &path) {
    const std::string xml = Slurp(path);
    KEffect e;
    std::smatch m;
    if (std::regex_search(xml, m, std::regex("<effect ([^>]*)>"))) e.attr = Attributes(m[1]);
    // The effect's own name and description are looked for before the first parameter only, since
    // parameters have name elements too. If there is no parameter, substr() takes the whole text.
    const std::string head = xml.substr(0, xml.find("<parameter"));
    if (std::regex_search(head, m, std::regex("<name>([^<]*)</name>"))) e.name = Unescape(m[1]);
    if (std::regex_search(head, m, std::regex("<description>([^<]*)</description>"))) {
        e.description = Unescape(m[1]);
    }
    // The class "[^]" matches line breaks as well, so a parameter may span several lines. The lazy
    // "*?" ends at the nearest closing tag; a greedy one would swallow all parameters up to the
    // last.
    static const std::regex kParam("<parameter ([^>]*)>([^]*?)</parameter>");
    // The back-reference demands that the closing tag repeats the opening one, and the text
    // between may hold no further tag.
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

// Writes a colour as two hex digits per channel. For 255, 0, 0 the prefix "0x" with alpha gives
// "0xff0000ff", and "#" without it gives "#ff0000". The channels must lie in 0 to 255 to keep to
// two digits.
std::string ColorHex(const json &rgb, const char *prefix, bool alpha) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%s%02x%02x%02x%s", prefix, rgb[0].get<int>(), rgb[1].get<int>(),
                  rgb[2].get<int>(), alpha ? "ff" : "");
    return buf;
}

// The plug-in's points are pixels of its 1920x1080 reference frame; the
// editors carry them as fractions of the frame.
constexpr double kReferenceW = 1920.0, kReferenceH = 1080.0;

// Starts from the command's list and looks for each control in the description, then compares the
// two totals. The first direction finds missing or wrong entries, the second finds surplus ones.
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
    // Counts the parameters that the controls account for: two for a point, one for the other
    // types. The last check compares this with what the file holds.
    size_t described = 0;
    for (const json &c : controls) {
        const std::string label = c["label"], type = c["type"];
        SCOPED_TRACE(label);
        if (type == "point") {
            // A point's default arrives in pixels of the reference frame: an x of 480 becomes 480
            // / 1920 = 0.25.
            const double def[2] = {c["default"][0].get<double>() / kReferenceW,
                                   c["default"][1].get<double>() / kReferenceH};
            int axis = 0;
            for (const char *part : {" Fraction X", " Fraction Y"}) {
                const KParam *p = e.Find(label + part);
                ASSERT_NE(p, nullptr) << part;
                EXPECT_EQ(p->attr.at("type"), "animated");
                EXPECT_EQ(p->Num("factor"), 100.0);
                // An exact comparison, so the description must write the default with enough
                // digits to read back as the same double. With 1/3, for example, six digits would
                // not do.
                EXPECT_EQ(p->Num("default"), def[axis]);
                // The limits are in shown units, unlike the default: with the factor of 100, -100
                // to 200 percent means stored fractions from -1 to 2, so a point may lie outside
                // the frame.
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
            // The stored values are separated by semicolons and the displayed ones by commas, yet
            // both lists must give the command's choices in the same order. A choice containing
            // either character would be split and fail here.
            EXPECT_EQ(Split(p->attr.at("paramlist"), ';'), choices);
            EXPECT_EQ(Split(p->child.at("paramlistdisplay"), ','), choices);
            // The command numbers popup choices from 1 and the vector from 0. The description
            // stores the choice's text, not its number.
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
            // An angle's range is fixed here at half a turn either way, while a slider's is taken
            // from the command's valid limits.
            const double lo = type == "angle" ? -180.0 : c["valid_min"].get<double>();
            const double hi = type == "angle" ? 180.0 : c["valid_max"].get<double>();
            const double def = c["default"].get<double>();
            EXPECT_EQ(p->Num("min"), lo);
            EXPECT_EQ(p->Num("max"), hi);
            // The default is stored divided by the factor: with a factor of 300, a default of 100
            // is stored as about 0.3333. The product may be off in the last bits, hence the
            // comparison that tolerates rounding.
            EXPECT_DOUBLE_EQ(p->Num("default") * p->Num("factor"), def);
            // The factor reaches the whole range: 1.0 is the maximum, and
            // a signed control's -1.0 its minimum.
            EXPECT_EQ(p->Num("factor"), hi);
            // Together with the check above, this means a control that goes below zero must have a
            // symmetric range. With a maximum of 180, for instance, the minimum has to be -180.
            if (lo < 0) {
                EXPECT_EQ(-p->Num("factor"), lo);
            }
            // One decimal: Kdenlive cuts a whole-number field towards zero.
            EXPECT_EQ(p->Num("decimals"), 1.0);
            // The attribute must exist for all sliders and angles, as at() throws without it, but
            // its text is compared only for the labels named below.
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
    // The four lines must follow each other in this order with nothing but white space between
    // them. A number without the curve flag is not collected, and the count checks below then
    // report it as missing.
    static const std::regex kMetaParam(
        "property: '([^']*)'\\s+isCurve: true\\s+minimum: ([-0-9.e]+)\\s+maximum: ([-0-9.e]+)");
    for (std::sregex_iterator it(meta.begin(), meta.end(), kMetaParam), end; it != end; ++it) {
        keyframed[(*it)[1]] = {std::stod((*it)[2]), std::stod((*it)[3])};
    }
    // New filters: the values setDefaults() writes.
    std::map<std::string, std::string> defaults;
    // Restricts the search to the body of setDefaults(), because other parts of the panel may set
    // the same properties. This needs setDefaults() to stand before setControls() in the file.
    const std::string set_defaults = ui.substr(ui.find("function setDefaults"),
                                               ui.find("function setControls") - ui.find("function setDefaults"));
    // Accepts both quoted text and bare numbers: "filter.set('3', 'Heart');" and "filter.set('3',
    // 0.5);" give "Heart" and "0.5". A value containing a quote or a closing bracket would not
    // match.
    static const std::regex kSet("filter\\.set\\('([^']*)', '?([^')]*)'?\\);");
    for (std::sregex_iterator it(set_defaults.begin(), set_defaults.end(), kSet), end; it != end; ++it) {
        defaults[(*it)[1]] = (*it)[2];
    }
    // Returns 600 characters from the control's id line, so the fields checked must follow within
    // that distance. The line break in the search text stops an id from matching a longer one that
    // begins with it, such as "cShape" and "cShape1".
    auto block = [&](const std::string &id) {
        const size_t at = ui.find("id: " + id + "\n");
        return at == std::string::npos ? std::string() : ui.substr(at, 600);
    };
    // Gives the rest of the line after the first "key: " in the text, or an empty string. The key
    // becomes part of a pattern, so it must not contain special characters.
    auto field = [](const std::string &text, const std::string &key) {
        std::smatch m;
        return std::regex_search(text, m, std::regex(key + ": ([^\\n]*)")) ? std::string(m[1]) : std::string();
    };
    // Derives the control's QML id from its label: "Gradient Start Fraction X" becomes
    // "cGradientStartFractionX". The cast is needed because isalnum() is undefined for negative
    // char values.
    auto id_of = [](const std::string &label) {
        std::string id = "c";
        for (char ch : label) {
            if (std::isalnum(static_cast<unsigned char>(ch))) id += ch;
        }
        return id;
    };
    // Takes the list from after the preset element's id, so that a "parameters:" field earlier in
    // the panel is not mistaken for it.
    const std::string preset = field(ui.substr(ui.find("id: preset")), "parameters");
    const std::map<std::string, std::string> names = ShotcutNames();
    // Presets keep names without spaces or commas: every property's is an index.
    // A preset file writes names that are numbers as a list, read back
    // numbered from 0 in order: the names must be exactly 0, 1, 2, ...
    {
        std::string expected;
        // The count comes from the loaded plug-in, so parameters that the panel doesn't show must
        // be listed too. With three parameters the text built is "['0', '1', '2']", spacing
        // included.
        for (int i = 0; i < f0rtest::Load().ParamCount(); ++i) {
            expected += (i ? ", '" : "['") + std::to_string(i) + "'";
        }
        EXPECT_EQ(preset, expected + "]");
    }

    for (const json &c : Controls()) {
        const std::string label = c["label"], type = c["type"];
        SCOPED_TRACE(label);
        if (type == "point") {
            const double def[2] = {c["default"][0].get<double>() / kReferenceW,
                                   c["default"][1].get<double>() / kReferenceH};
            int axis = 0;
            for (const char *part : {" Fraction X", " Fraction Y"}) {
                // These checks stop the test before at() below would throw on a missing name, and
                // the message tells which half of the point was not listed.
                ASSERT_EQ(names.count(label + part), 1u) << part;
                const std::string name = names.at(label + part);
                ASSERT_EQ(keyframed.count(name), 1u) << name;
                // The metadata holds stored values and the controls below hold shown ones, so the
                // same range appears as -1 to 2 here and as -100 to 200 there.
                EXPECT_EQ(keyframed[name], std::make_pair(-1.0, 2.0));
                EXPECT_EQ(std::stod(defaults.at(name)), def[axis++]);
                const std::string b = block(id_of(label + part));
                EXPECT_EQ(field(b, "minimumValue"), "-100");
                EXPECT_EQ(field(b, "maximumValue"), "200");
                EXPECT_NE(preset.find("'" + name + "'"), std::string::npos);
            }
            continue;
        }
        ASSERT_EQ(names.count(label), 1u);
        const std::string name = names.at(label);
        EXPECT_NE(preset.find("'" + name + "'"), std::string::npos);
        const std::string b = block(id_of(label));
        ASSERT_FALSE(b.empty());
        if (type == "popup") {
            // Rebuilds the panel's array literal, in the form 'Circle', 'Square', so that both the
            // order of the choices and the spacing are compared.
            std::string model;
            for (const std::string ch : c["choices"]) model += (model.empty() ? "'" : ", '") + ch + "'";
            EXPECT_EQ(field(b, "model"), "[" + model + "]");
            // The list's items show "&" (a button's "&" marks an accelerator).
            EXPECT_NE(b.find("text: modelData.replace(/&/g, '&&')"), std::string::npos);
            // As in the Kdenlive description, the popup default counts from 1 and is stored as the
            // choice's text.
            EXPECT_EQ(defaults.at(name), c["choices"][c["default"].get<size_t>() - 1]);
        } else if (type == "checkbox") {
            // Finds the element type by the line just before the id, so the id must come first in
            // the element with exactly this indentation. The same holds for the colour and slider
            // checks below.
            EXPECT_NE(ui.find("CheckBox {\n            id: " + id_of(label)), std::string::npos);
            EXPECT_EQ(defaults.at(name), std::to_string(c["default"].get<int>()));
        } else if (type == "color") {
            EXPECT_NE(ui.find("Shotcut.ColorPicker {\n            id: " + id_of(label)), std::string::npos);
            EXPECT_EQ(defaults.at(name), ColorHex(c["default"], "#", false));
        } else if (type == "slider" || type == "angle") {
            const double lo = type == "angle" ? -180.0 : c["valid_min"].get<double>();
            const double hi = type == "angle" ? 180.0 : c["valid_max"].get<double>();
            EXPECT_NE(ui.find("Shotcut.SliderSpinner {\n            id: " + id_of(label)), std::string::npos);
            EXPECT_EQ(std::stod(field(b, "minimumValue")), lo);
            EXPECT_EQ(std::stod(field(b, "maximumValue")), hi);
            // Stored = shown / scale, the scale being the maximum.
            EXPECT_NE(field(b, "onValueChanged").find("value / " + field(b, "maximumValue")),
                      std::string::npos);
            // A stored default times the maximum must give the command's default, which ties
            // setDefaults() to the scale that onValueChanged divides by.
            EXPECT_DOUBLE_EQ(std::stod(defaults.at(name)) * hi, c["default"].get<double>());
            ASSERT_EQ(keyframed.count(name), 1u);
            // The lower limit in stored form is the shown minimum over the maximum: for an angle,
            // -1 times 180 gives -180. For a slider starting at 0 it is 0.
            EXPECT_EQ(keyframed[name].first * hi, lo);
            EXPECT_EQ(keyframed[name].second, 1.0);
        } else {
            ADD_FAILURE() << "unexpected type " << type;
        }
    }
}

// Every default and every value a field can show maps back to itself. An
// editor stores a number as shown / factor through MLT, which writes six
// significant digits ("0.333333" for Contrast 100), and reads it back into
// its field; the filter renders the stored number rounded to its steps.
// Kdenlive's whole-number field cuts towards zero (99.9999 shows 99), its
// field with decimals rounds. The Shotcut panel's shown() rounds as the
// filter does and its spin box then cuts an integer count of the last
// decimal towards zero.
double ThroughMlt(double shown, double factor) {
    // Formatting and parsing again reproduces the loss of digits: 100 / 300 is written as
    // "0.333333" and comes back as exactly that, no longer a third.
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", shown / factor);
    return std::strtod(buf, nullptr);
}

// Shows why the number of decimals matters: 0.333333 times 300 is 99.9999, which becomes 99 with
// no decimals, but 100 when rounded to one.
double KdenliveShows(double stored, double factor, int decimals) {
    const double v = stored * factor;
    if (decimals == 0) return std::trunc(v);
    const double f = std::pow(10.0, decimals);
    return std::round(v * f) / f;
}

double ShotcutShows(double stored, double scale, int decimals) {
    const double f = std::pow(10.0, decimals);
    const double v = stored * scale * f;
    const double r = v < 0 ? -std::round(-v) : std::round(v);
    const double value = (r + (r < 0 ? -1e-6 : (r > 0 ? 1e-6 : 0))) / f;
    return std::trunc(value * f) / f;
}

// Walks through the animated parameters of the Kdenlive description and pairs each with the
// Shotcut panel's entry and the plug-in's parameter of the same name. Values are sent through
// MLT's text form and must come back unchanged from both editors and from the filter.
TEST(EditorNumbers, EveryDefaultAndShownValueMapsBackToItself) {
    const KEffect e = ReadKdenlive(DOTWEAVER_KDENLIVE_EFFECT);
    const std::string ui = Slurp(std::string(DOTWEAVER_SHOTCUT_DIR) + "/ui.qml");
    std::map<std::string, std::string> label_of;  // Shotcut property -> parameter name
    for (const auto &n : ShotcutNames()) label_of[n.second] = n.first;
    // Shotcut: how setControls() shows each number, and setDefaults()'s value.
    struct ShotcutShown {
        // NaN marks what the panel's text did not supply. The comparisons below fail on it, so a
        // value that was not found can't pass unnoticed.
        double scale = NAN, fallback = NAN, stored_default = NAN;
        int decimals = -1;
    };
    std::map<std::string, ShotcutShown> shotcut;  // by parameter name
    // Matches the panel's calls of shown() with a property index, the scale, one digit for the
    // decimals, the fallback and the literal word position. A call written differently is not
    // found, and its control is reported as not shown.
    static const std::regex kShown("shown\\('([0-9]+)', ([-0-9.e]+), ([0-9]), ([-0-9.e]+), position\\)");
    for (std::sregex_iterator it(ui.begin(), ui.end(), kShown), end; it != end; ++it) {
        // An index missing from the name list maps to an empty name. It then adds an entry that no
        // parameter matches, which the size check at the end reports.
        ShotcutShown &s = shotcut[label_of[(*it)[1]]];
        s.scale = std::stod((*it)[2]);
        s.decimals = std::stoi((*it)[3]);
        s.fallback = std::stod((*it)[4]);
        std::smatch m;
        // The stored default is searched for by the same index and must be a bare number; a quoted
        // one would leave stored_default at NaN.
        if (std::regex_search(ui, m, std::regex("filter\\.set\\('" + std::string((*it)[1]) + "', ([-0-9.e]+)\\);"))) {
            s.stored_default = std::stod(m[1]);
        }
    }
    std::map<std::string, double> plugin_default;
    for (const json &c : Controls()) {
        const std::string type = c["type"];
        if (type == "slider" || type == "angle") plugin_default[c["label"]] = c["default"].get<double>();
        if (type == "point") {
            // Points are compared in percent, the unit both editors show: an x of 480 gives 480 /
            // 1920 * 100 = 25.
            plugin_default[c["label"].get<std::string>() + " Fraction X"] = c["default"][0].get<double>() / kReferenceW * 100;
            plugin_default[c["label"].get<std::string>() + " Fraction Y"] = c["default"][1].get<double>() / kReferenceH * 100;
        }
    }

    // One small instance serves all parameters, since the loop only sets values and reads them
    // back and renders nothing.
    f0rtest::Module &mod = f0rtest::Load();
    f0r_instance_t inst = mod.construct(64, 48);
    ASSERT_NE(inst, nullptr);
    size_t numbers = 0;
    for (const KParam &p : e.params) {
        if (p.attr.at("type") != "animated") continue;
        const std::string name = p.attr.at("name");
        SCOPED_TRACE(name);
        ++numbers;
        const double factor = p.Num("factor"), lo = p.Num("min"), hi = p.Num("max");
        const int decimals = int(p.Num("decimals"));
        const bool point = name.find(" Fraction ") != std::string::npos;
        const bool angle = name == "Rotation";
        ASSERT_EQ(plugin_default.count(name), 1u);
        ASSERT_EQ(shotcut.count(name), 1u) << "not shown by the Shotcut panel";
        const ShotcutShown &sc = shotcut[name];
        // Both editors must divide by the same number, otherwise one stored value would show
        // differently in the two programs.
        EXPECT_EQ(sc.scale, factor);
        // Defaults: as described, and as stored through MLT.
        EXPECT_NEAR(KdenliveShows(p.Num("default"), factor, decimals), plugin_default[name], 1e-9);
        // The default as described may carry many digits. This second check takes the form a
        // project file holds after MLT has cut it to six.
        EXPECT_NEAR(KdenliveShows(ThroughMlt(plugin_default[name], factor), factor, decimals), plugin_default[name], 1e-9);
        EXPECT_NEAR(ShotcutShows(sc.stored_default, sc.scale, sc.decimals), plugin_default[name], 1e-9);
        EXPECT_EQ(sc.fallback, plugin_default[name]);
        // Sliders hold whole steps, angles are typed in tenths, points in
        // the fields' own decimals.
        const int steps_decimals = angle ? 1 : point ? std::min(decimals, sc.decimals) : 0;
        const double step = std::pow(10.0, -steps_decimals);
        const int index = mod.IndexOf(name);
        ASSERT_GT(index, 0);
        // Separate counts for Kdenlive, Shotcut and the filter limit each to three messages per
        // parameter, so a wrong factor does not flood the log. The counters advance only on a
        // mismatch, thanks to the order of the conditions below.
        int wrong_k = 0, wrong_s = 0, wrong_f = 0;
        // Counts in whole steps, which avoids the error that adding 0.1 repeatedly would build up.
        // For an angle the step is 0.1, so k runs from -1800 to 1800, and k = -300 stands for
        // -30.0 degrees.
        for (long k = std::lround(lo / step); k <= std::lround(hi / step); ++k) {
            // Dividing by a power of ten gives the double nearest to the decimal value;
            // multiplying by step would not, as 0.1 itself is inexact.
            const double v = double(k) / std::pow(10.0, steps_decimals);
            const double stored = ThroughMlt(v, factor);
            if (std::fabs(KdenliveShows(stored, factor, decimals) - v) > 1e-9 && wrong_k++ < 3) {
                ADD_FAILURE() << "Kdenlive shows " << KdenliveShows(stored, factor, decimals) << " for " << v;
            }
            if (std::fabs(ShotcutShows(stored, sc.scale, sc.decimals) - v) > 1e-9 && wrong_s++ < 3) {
                ADD_FAILURE() << "Shotcut shows " << ShotcutShows(stored, sc.scale, sc.decimals) << " for " << v;
            }
            if (point) continue;  // pixels of the frame, not steps
            // Uses the frei0r interface as a host does, passing the stored number as a double.
            // Starting from NaN means back holds no plausible value before the plug-in writes one.
            double param = stored, back = NAN;
            mod.set_param_value(inst, &param, index);
            mod.get_param_value(inst, &back, index);
            // Angles travel in 1/65536 degree.
            if (std::fabs(back * factor - v) > (angle ? 1e-4 : 1e-9) && wrong_f++ < 3) {
                ADD_FAILURE() << "the filter renders " << back * factor << " for " << v;
            }
        }
    }
    mod.destruct(inst);
    // The loop has shown that every animated parameter has a panel entry; equal totals prove that
    // the panel shows no further ones.
    EXPECT_EQ(numbers, shotcut.size());
}

// ---------------------------------------------------------------- projects

// kShotcutSavedNames: a Shotcut project saved before the panel named its
// properties by index (every property under its parameter name).
enum class Editor { kKdenlive, kShotcut, kShotcutSavedNames };

// One project setting: a parameter as the editor stores it. `keys` holds
// the stored value at the first and the last frame of a keyframed number.
struct Stored {
    // Must be the exact parameter name; for Shotcut's indexed form it is translated through
    // ShotcutNames().
    std::string name;
    // Text in stored form, or a colour word such as "RED" that ColorValue() spells in the editor's
    // way. Not used when keys are set.
    std::string value;
    // A first key other than NaN selects the keyframed form, so either both keys are given or
    // neither.
    double keys[2] = {NAN, NAN};
};

// The same settings written twice: as an editor stores them and as the command takes them. The two
// lists must describe the same picture, or the frame comparison fails for the wrong reason.
struct ProjectCase {
    const char *name;
    std::vector<Stored> stored;
    // The command's --set items, for all frames; for a keyframed Cell Size
    // the item is added per frame from the interpolated value.
    std::vector<std::string> sets;
    // Makes RenderAndCompare() add the Cell Size item itself. It interpolates between 8 and 40 px,
    // so the keys in the stored list must be those two.
    bool keyframed_cell_size = false;
};

// Numbers as editors write them: six significant digits.
std::string G(double v) {
    // For example, 12 / 300 becomes "0.04" and -30 / 180 becomes "-0.166667".
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

// These sizes are tied to other literals: Profile() spells out 64 and 48, and the point settings
// in the cases are pixels of this frame. Changing one means changing all of them.
constexpr int kW = 64, kH = 48, kFrames = 4;

// Points are given as fractions to the editors and as pixels to the command: start 0.25, 0.5 is
// 0.25 * 64 = 16 and 0.5 * 48 = 24, and end 0.75, 1.0 is 48 and 48. Other numbers are divided by
// the control's factor, such as Cell Size by 300.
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
// GoogleTest finds this overload by the argument's type, so it must stay in the same namespace as
// Editor.
void PrintTo(Editor e, std::ostream *os) {
    *os << (e == Editor::kKdenlive ? "Kdenlive" : e == Editor::kShotcut ? "Shotcut" : "Shotcut (saved names)");
}

// Colours in each editor's saved form.
std::string ColorValue(Editor editor, const std::string &v) {
    // Kdenlive's form has the alpha byte at the end and Shotcut's has none, so red is "0xff0000ff"
    // or "#ff0000". Text that is not one of these colour words, such as numbers and choices,
    // passes through unchanged.
    if (v == "RED") return editor == Editor::kKdenlive ? "0xff0000ff" : "#ff0000";
    if (v == "BLUE") return editor == Editor::kKdenlive ? "0x0040ffff" : "#0040ff";
    if (v == "RISO BLUE") return editor == Editor::kKdenlive ? "0x0078bfff" : "#0078bf";
    if (v == "PINK") return editor == Editor::kKdenlive ? "0xff48b0ff" : "#ff48b0";
    if (v == "WHITE") return editor == Editor::kKdenlive ? "0xffffffff" : "#ffffff";
    return v;
}

// At 40 ms a frame, frame 3 gives "00:00:00.120". Just the milliseconds are filled in, so the form
// holds for frames 0 to 24.
std::string Time(int frame) {  // 25 frames/s
    char buf[32];
    std::snprintf(buf, sizeof buf, "00:00:00.%03d", frame * 40);
    return buf;
}

// Escapes the two characters that would break element text. It is also used for property names
// inside attributes, so those must not contain double quotes.
std::string XmlText(const std::string &s) {
    std::string out;
    for (char c : s) out += c == '&' ? "&amp;" : c == '<' ? "&lt;" : std::string(1, c);
    return out;
}

// A clip of kFrames frames and projects over it, rendered by melt.
class MeltProjects : public ::testing::Test {
protected:
    // Checks the tools first, then builds the input clip that all projects refer to. The base
    // class does this anew for each test, so tests share no files through the fixture's members.
    void SetUp() override {
#ifdef DOTWEAVER_SANITIZED_BUILD
        GTEST_SKIP() << "sanitizer build: melt is not instrumented and cannot load a module "
                        "built with the sanitizers";
#endif
        ASSERT_EQ(Shell("command -v melt").code, 0) << "melt is missing: bash scripts/deps.sh installs it";
        // melt is started as a child process and inherits this variable, so it must be set before
        // the first render. It names the module's folder, not the module itself.
        setenv("FREI0R_PATH", std::filesystem::path(DOTWEAVER_FREI0R_PATH).parent_path().string().c_str(), 1);
        dir_ = f0rtest::TempPath("");
        // Clears what an earlier failed run may have left, since TearDown() keeps the folder after
        // a failure.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        dir_ += "/";
        // A lossless clip: raw RGBA frames, and the same in PNG-in-MOV.
        for (int f = 0; f < kFrames; ++f) {
            std::vector<uint8_t> frame = f0rtest::TestPicture(kW, kH);
            // Shifts green by 50 per frame, wrapping modulo 256, so the four frames differ. If
            // melt delivered a frame from the wrong position, the comparison would show it.
            for (size_t i = 0; i < frame.size(); i += 4) frame[i + 1] = uint8_t(frame[i + 1] + 50 * f);
            frames_.push_back(frame);
            clip_.insert(clip_.end(), frame.begin(), frame.end());
        }
        // The stream is a temporary, closed at the end of the statement, so the data is on file
        // before ffmpeg opens it below.
        std::ofstream(dir_ + "clip.rgba", std::ios::binary)
            .write(reinterpret_cast<const char *>(clip_.data()), std::streamsize(clip_.size()));
        // The format, size and rate have to be given because raw frames carry no header. The PNG
        // codec in RGBA keeps every byte, which the exact comparison of the renders depends on.
        const Outcome r = Shell("ffmpeg -v error -y -f rawvideo -pix_fmt rgba -s " + std::to_string(kW) + "x" +
                                std::to_string(kH) + " -r 25 -i " + Quote(dir_ + "clip.rgba") +
                                " -c:v png -pix_fmt rgba " + Quote(dir_ + "clip.mov"));
        ASSERT_EQ(r.code, 0) << r.err;
    }
    void TearDown() override {
        // After a failure the project and output stay behind for inspection. A test skipped before
        // dir_ was set has nothing to remove.
        if (!dir_.empty() && !HasFailure()) std::filesystem::remove_all(dir_);
    }

    // Every parameter of the description at its stored default, then the
    // case's values, as Kdenlive writes a clip's effect.
    std::string KdenliveFilter(const ProjectCase &c) {
        const KEffect e = ReadKdenlive(DOTWEAVER_KDENLIVE_EFFECT);
        std::map<std::string, std::string> values;
        // The map is sorted by name, so the order of the description is kept separately for
        // writing the properties.
        std::vector<std::string> order;
        for (const KParam &p : e.params) {
            const std::string name = p.attr.at("name");
            std::string v = p.attr.at("default");
            // Animated parameters are written as a key at time zero even when constant, for
            // example "00:00:00.000=0.04".
            if (p.attr.at("type") == "animated") v = "00:00:00.000=" + v;
            values[name] = v;
            order.push_back(name);
        }
        for (const Stored &s : c.stored) {
            // A misspelt name would be added to the map but not to order, and so never written.
            // This check makes such a case fail with its cause.
            EXPECT_EQ(values.count(s.name), 1u) << s.name << " is not in the description";
            const KParam *p = e.Find(s.name);
            if (!std::isnan(s.keys[0])) {
                // Two keys joined by a semicolon, the second on the last frame. Cell Size from 8
                // to 40 px gives "00:00:00.000=0.0266667;00:00:00.120=0.133333".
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
    std::string ShotcutFilter(const ProjectCase &c, bool saved_names) {
        // The first map leads from parameter name to property index. Its reverse is needed to
        // write a project in the older form, since setDefaults() knows indices only.
        std::map<std::string, std::string> index_of = ShotcutNames(), name_of;
        for (const auto &n : index_of) name_of[n.second] = n.first;
        const std::string ui = Slurp(std::string(DOTWEAVER_SHOTCUT_DIR) + "/ui.qml");
        const size_t from = ui.find("function setDefaults"), to = ui.find("function setControls");
        const std::string set_defaults = ui.substr(from, to - from);
        std::map<std::string, std::string> values;
        std::vector<std::string> order;
        static const std::regex kSet("filter\\.set\\('([^']*)', '?([^')]*)'?\\);");
        for (std::sregex_iterator it(set_defaults.begin(), set_defaults.end(), kSet), end; it != end; ++it) {
            const std::string name = saved_names ? name_of[(*it)[1]] : std::string((*it)[1]);
            values[name] = (*it)[2];
            order.push_back(name);
        }
        for (const Stored &s : c.stored) {
            const std::string name = saved_names ? s.name : index_of[s.name];
            EXPECT_EQ(values.count(name), 1u) << s.name << " is not set by the panel";
            // Constant numbers are written plainly here, without the time key that Kdenlive adds;
            // only a keyframed setting gets times.
            values[name] = std::isnan(s.keys[0])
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

    // Wraps the case's filter in a complete project. The root attribute is the test's folder, so
    // the clip can be named without a path, and out is the last frame, 3, because MLT counts it as
    // included.
    std::string Project(Editor editor, const ProjectCase &c) {
        const std::string profile = Profile(), out = Time(kFrames - 1);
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
            x = ShotcutProject(ShotcutFilter(c, editor == Editor::kShotcutSavedNames));
        }
        return x;
    }

    // Same size and rate as the clip, so melt has no reason to scale or resample frames, which
    // would spoil a comparison by bytes.
    static std::string Profile() {
        return "<profile description=\"64x48 25 fps\" width=\"64\" height=\"48\" progressive=\"1\" "
               "sample_aspect_num=\"1\" sample_aspect_den=\"1\" display_aspect_num=\"4\" "
               "display_aspect_den=\"3\" frame_rate_num=\"25\" frame_rate_den=\"1\" colorspace=\"709\"/>\n";
    }

    // A Shotcut project holding `filter` (a <filter> element) on its clip.
    std::string ShotcutProject(const std::string &filter) {
        // Kept apart from ShotcutFilter() so that the preset test can pass a filter built from
        // real MLT properties through the same frame.
        const std::string profile = Profile(), out = Time(kFrames - 1);
        std::string x = "<?xml version='1.0' encoding='utf-8'?>\n";
        {
            // Shotcut: clip filters inside the clip's producer.
            x += "<mlt LC_NUMERIC=\"C\" version=\"7.12.0\" title=\"Shotcut version 22.12.21\" "
                 "producer=\"main_bin\" root=\"" + dir_ + "\">\n  " + profile +
                 "  <producer id=\"producer0\" in=\"00:00:00.000\" out=\"" + out + "\">\n"
                 "    <property name=\"length\">" + std::to_string(kFrames) + "</property>\n"
                 "    <property name=\"eof\">pause</property>\n"
                 "    <property name=\"resource\">clip.mov</property>\n"
                 "    <property name=\"mlt_service\">avformat-novalidate</property>\n" +
                 filter +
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

    // Renders `project` with melt and holds every frame to the command's
    // render with `sets` (and the keyframed Cell Size of 8 to 40 px).
    void RenderAndCompare(const std::string &project_xml, const std::vector<std::string> &base_sets,
                          bool keyframed_cell_size) {
        // Writes the project, lets melt render it to raw RGBA and compares the result frame by
        // frame with what the command makes of the same input pictures.
        const std::string project = dir_ + "project.mlt", out = dir_ + "out.rgba";
        std::ofstream(project) << project_xml;

        // melt now and then ends with status 0 having written nothing on a busy
        // machine; such a run is tried again, up to three times.
        Outcome r{};
        std::string got;
        for (int attempt = 0; attempt < 3 && got.empty(); ++attempt) {
            // Removing the previous output first ensures that what is read below was written by
            // this attempt.
            std::remove(out.c_str());
            // Raw video without a container lets the output be cut into frames by size alone. The
            // negative real_time value keeps MLT from dropping frames when rendering is slow.
            r = Shell("timeout 120 melt -silent " + Quote(project) + " -consumer " + Quote("avformat:" + out) +
                      " f=rawvideo pix_fmt=rgba real_time=-1");
            got = Slurp(out);
        }
        // Judges the last attempt. After three empty runs the status may still be 0, and then the
        // size check below fails.
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.err.find("dotweaver:"), std::string::npos) << r.err;  // nothing refused
        const size_t frame_bytes = size_t(kW) * kH * 4;
        // One frame is 64 * 48 * 4 = 12288 bytes, so four make 49152. A missing or surplus frame
        // is caught here, before the slices below are taken.
        ASSERT_EQ(got.size(), frame_bytes * kFrames) << r.err << Slurp(project);

        for (int f = 0; f < kFrames; ++f) {
            SCOPED_TRACE("frame " + std::to_string(f));
            std::vector<std::string> sets = base_sets;
            if (keyframed_cell_size) {
                // Linear between the keys (MLT's "="), then whole pixels.
                const double a = std::stod(G(8 / 300.0)), b = std::stod(G(40 / 300.0));
                // The keys pass through G() first, because melt reads six digits as well. Frame 1
                // gives about 0.0622221, times 300 is 18.67 and rounds to 19; frame 2 gives 29.33
                // and 29. Frames 0 and 3 give 8 and 40.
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

    // Ends with a slash once SetUp() has created the folder, so file names are simply appended.
    std::string dir_;
    // The input pictures one by one, for the command's renders.
    std::vector<std::vector<uint8_t>> frames_;
    // The same frames joined together, as written to the raw file for ffmpeg.
    std::vector<uint8_t> clip_;
};

// Joins the melt fixture with a pair of editor and case, so that each combination runs as a test
// of its own.
class EditorProjects : public MeltProjects,
                       public ::testing::WithParamInterface<std::tuple<Editor, ProjectCase>> {};

// A separate fixture because the preset test takes no parameters, which TEST_F requires.
class ShotcutPresets : public MeltProjects {};

// The project and the command's items come from the same case, so this one body covers all
// editors.
TEST_P(EditorProjects, MeltRendersTheCommandsFrames) {
    const Editor editor = std::get<0>(GetParam());
    const ProjectCase &c = std::get<1>(GetParam());
    RenderAndCompare(Project(editor, c), c.sets, c.keyframed_cell_size);
}

// MLT's property functions, as Shotcut's presets use them (loaded from the
// library melt runs on).
struct MltProperties {
    // The pointers below take and return void * in place of MLT's own types. dlsym() checks no
    // signatures, so each declaration must agree with the C function named in Open().
    void *handle = nullptr;
    void *(*create)() = nullptr;
    void (*close)(void *) = nullptr;
    int (*set)(void *, const char *, const char *) = nullptr;
    char *(*get)(void *, const char *) = nullptr;
    int (*count)(void *) = nullptr;
    char *(*get_name)(void *, int) = nullptr;
    char *(*get_value)(void *, int) = nullptr;
    void (*clear)(void *, const char *) = nullptr;
    int (*pass_list)(void *, void *, const char *) = nullptr;
    char *(*serialise_yaml)(void *) = nullptr;
    void *(*parse_yaml)(const char *) = nullptr;
    int (*inherit)(void *, void *) = nullptr;

    // Returns false if the library or a single function is missing, so after a true result all
    // pointers can be called without further checks.
    bool Open() {
        // The versioned name comes first, as the plain one is often installed only with
        // development files.
        for (const char *lib : {"libmlt-7.so.7", "libmlt-7.so"}) {
            if ((handle = dlopen(lib, RTLD_NOW | RTLD_LOCAL))) break;
        }
        if (!handle) return false;
        // Casts the untyped address to the type of the pointer it is given, so one lambda serves
        // all signatures. The chain below stops at the first name not found.
        auto sym = [&](auto &f, const char *name) { f = reinterpret_cast<std::remove_reference_t<decltype(f)>>(dlsym(handle, name)); return f != nullptr; };
        return sym(create, "mlt_properties_new") && sym(close, "mlt_properties_close") &&
               sym(set, "mlt_properties_set") && sym(get, "mlt_properties_get") &&
               sym(count, "mlt_properties_count") && sym(get_name, "mlt_properties_get_name") &&
               sym(get_value, "mlt_properties_get_value") && sym(clear, "mlt_properties_clear") &&
               sym(pass_list, "mlt_properties_pass_list") &&
               sym(serialise_yaml, "mlt_properties_serialise_yaml") &&
               sym(parse_yaml, "mlt_properties_parse_yaml") && sym(inherit, "mlt_properties_inherit");
    }
};

// A Shotcut preset round trip through the files Shotcut writes and reads:
// a new filter saves its "(defaults)" preset; every control set away from
// its default, with keyframes on Cell Size, saved as a preset; "(defaults)"
// loaded, then the preset; the project saved and rendered by melt, every
// frame against the command at the preset's values. As Shotcut does it:
// Preset.qml saves the panel's `parameters` (plus shotcut:animIn/animOut)
// with mlt_properties_pass_list over the names joined by tabs, writes them
// with mlt_properties_serialise_yaml; loading resets the listed properties,
// reads the file with mlt_properties_parse_yaml and inherits it; the panel
// then takes over saved names and fills in defaults.
TEST_F(ShotcutPresets, RoundTripKeepsEveryControlAndItsKeyframes) {
    // Runs in four stages: save the defaults and a changed preset, load both back, compare the
    // properties as text, then render the restored filter.
    MltProperties mlt;
    ASSERT_TRUE(mlt.Open()) << "libmlt-7 is missing (Debian: libmlt7, with melt)";
    const std::string ui = Slurp(std::string(DOTWEAVER_SHOTCUT_DIR) + "/ui.qml");
    const std::map<std::string, std::string> index = ShotcutNames();
    ASSERT_FALSE(index.empty());
    std::string parameters;  // Preset.qml's list, as savePreset joins it
    {
        std::smatch m;
        const std::string preset = ui.substr(ui.find("id: preset"));
        ASSERT_TRUE(std::regex_search(preset, m, std::regex("parameters: \\[([^\\]]*)\\]")));
        static const std::regex kName("'([^']*)'");
        const std::string list = m[1];
        for (std::sregex_iterator it(list.begin(), list.end(), kName), end; it != end; ++it) {
            // MLT's list functions accept tabs between names, and the names themselves contain
            // none.
            parameters += std::string((*it)[1]) + "\t";
        }
        parameters += "shotcut:animIn\tshotcut:animOut";
    }
    // The panel's defaults (setDefaults() on a new filter).
    std::vector<std::pair<std::string, std::string>> defaults;
    {
        const size_t from = ui.find("function setDefaults"), to = ui.find("function setControls");
        const std::string set_defaults = ui.substr(from, to - from);
        static const std::regex kSet("filter\\.set\\('([^']*)', '?([^')]*)'?\\);");
        for (std::sregex_iterator it(set_defaults.begin(), set_defaults.end(), kSet), end; it != end; ++it) {
            // Keeps values as raw text, since they are later compared with what MLT returns as
            // strings.
            defaults.emplace_back((*it)[1], (*it)[2]);
        }
    }
    // Every index, the placeholders of the controls list and the two points
    // included.
    ASSERT_EQ(defaults.size(), index.size() + 3);

    // Every control away from its default: stored form, and the command's.
    const std::vector<std::tuple<std::string, std::string, std::string>> preset_values = {
        {"Shape", "Heart", "Shape=Heart"},
        {"Dot Scale", G(120 / 200.0), "Dot Scale=120"},
        {"Offset X", G(-7 / 2000.0), "Offset X=-7"},
        {"Offset Y", G(5 / 2000.0), "Offset Y=5"},
        {"Rotation", G(-30 / 180.0), "Rotation=-30"},
        {"Contrast", G(140 / 300.0), "Contrast=140"},
        {"Mix", G(0.9), "Mix=90"},
        {"Invert", "1", "Invert=on"},
        {"Transparent BG", "1", "Transparent BG=on"},
        {"Color Scheme", "CMYK", "Color Scheme=CMYK"},
        {"Gradient Amount", G(0.8), "Gradient Amount=80"},
        {"Gradient Start Fraction X", G(0.25), "Gradient Start=16,24"},
        {"Gradient Start Fraction Y", G(0.5), ""},
        {"Gradient End Fraction X", G(0.75), "Gradient End=48,48"},
        {"Gradient End Fraction Y", G(1.0), ""},
        {"Start Color", "#ff0000", "Start Color=255,0,0"},
        {"End Color", "#0040ff", "End Color=0,64,255"},
        {"Shape 1", "Circle", "Shape 1=Circle"},
        {"Shape 2", "Square", "Shape 2=Square"},
        {"Shape 3", "Star", "Shape 3=Star"},
        {"Shape 4", "Triangle", "Shape 4=Triangle"},
        {"Shape 5", "Heart", "Shape 5=Heart"},
        {"Blend Style", "Hard Mix", "Blend Style=Hard Mix"},
        {"Softness", G(0.2), "Softness=20"},
        {"Threshold", G(0.6), "Threshold=60"},
        {"Pre Exposure", G(-0.1), "Pre Exposure=-10"},
        {"Shadow Detail", G(0.3), "Shadow Detail=30"},
        {"Highlight Detail", G(0.4), "Highlight Detail=40"},
        {"Wave Amount", G(0.25), "Wave Amount=25"},
        {"Wave Scale", G(60 / 500.0), "Wave Scale=60"},
        {"Grain", G(0.5), "Grain=50"},
        {"Paper Tint", G(0.35), "Paper Tint=35"},
        {"Black Wear", G(0.4), "Black Wear=40"},
        {"Black Generation", G(0.5), "Black Generation=50"},
        {"Cyan Angle", G(20 / 180.0), "Cyan Angle=20"},
        {"Magenta Angle", G(65 / 180.0), "Magenta Angle=65"},
        {"Yellow Angle", G(-10 / 180.0), "Yellow Angle=-10"},
        {"Black Angle", G(30 / 180.0), "Black Angle=30"},
        {"Cyan Ink", "#0078bf", "Cyan Ink=0,120,191"},
        {"Magenta Ink", "#ff48b0", "Magenta Ink=255,72,176"},
        {"Yellow Ink", "#ffffff", "Yellow Ink=255,255,255"},
        {"Black Ink", "#202020", "Black Ink=32,32,32"},
        {"Misregistration", G(4 / 50.0), "Misregistration=4"},
    };
    // Keyframes on Cell Size, 8 px to 40 px, as Shotcut writes them.
    const std::string cell_keys = Time(0) + "=" + G(8 / 300.0) + ";" + Time(kFrames - 1) + "=" + G(40 / 300.0);
    // The one extra name is Cell Size, which gets its keyframes separately. A new control must be
    // added to the table above before this test can pass.
    ASSERT_EQ(preset_values.size() + 1, index.size()) << "a control without a value in this test";

    const std::string dir = dir_;
    auto save_preset = [&](void *filter, const std::string &path) {
        void *preset = mlt.create();
        // Copies just the named properties, so a control missing from the panel's list would be
        // absent from the file and be found by the search through the YAML text.
        mlt.pass_list(preset, filter, parameters.c_str());
        char *yaml = mlt.serialise_yaml(preset);
        std::ofstream(path, std::ios::binary) << yaml;
        // MLT allocates the text and hands it over to the caller, so it is released with free()
        // once written.
        std::free(yaml);
        mlt.close(preset);
    };
    auto load_preset = [&](void *filter, const std::string &path) {
        // Clears both the index and the older name. Otherwise a value from before the load would
        // survive wherever the file lacks that property, and the round trip would prove nothing.
        for (const auto &n : index) {  // onBeforePresetLoaded
            mlt.clear(filter, n.second.c_str());
            mlt.clear(filter, n.first.c_str());
        }
        void *loaded = mlt.parse_yaml(path.c_str());
        ASSERT_NE(loaded, nullptr) << path;
        // Copies the loaded properties into the filter, so the loaded set can be closed right
        // after.
        mlt.inherit(filter, loaded);
        mlt.close(loaded);
        for (const auto &d : defaults) {  // onPresetSelected: setDefaults() fills what is unset
            const char *v = mlt.get(filter, d.first.c_str());
            // An empty string counts as unset, and a value from the file is left as it is. This is
            // why the filling has to come after the inherit.
            if (!v || !*v) mlt.set(filter, d.first.c_str(), d.second.c_str());
        }
    };
    auto value = [&](void *filter, const std::string &label) {
        const char *v = mlt.get(filter, index.at(label).c_str());
        return std::string(v ? v : "");
    };

    // A bare property set takes the part of the filter, since presets touch nothing but its
    // properties.
    void *filter = mlt.create();
    // The defaults must be saved before any control changes, as they are the reference that the
    // first load returns to.
    for (const auto &d : defaults) mlt.set(filter, d.first.c_str(), d.second.c_str());
    save_preset(filter, dir + "(defaults)");
    mlt.set(filter, "shotcut:animIn", "00:00:00.000");  // as after Animation In or Out was used
    mlt.set(filter, "shotcut:animOut", "00:00:00.000");
    for (const auto &v : preset_values) mlt.set(filter, index.at(std::get<0>(v)).c_str(), std::get<1>(v).c_str());
    mlt.set(filter, index.at("Cell Size").c_str(), cell_keys.c_str());
    save_preset(filter, dir + "halftone%20test");
    // Every property is in the file, the keyframes included.
    const std::string yaml = Slurp(dir + "halftone%20test");
    for (const auto &v : preset_values) {
        EXPECT_NE(yaml.find(std::get<1>(v)), std::string::npos) << std::get<0>(v) << " is not in the preset";
    }
    EXPECT_NE(yaml.find(cell_keys), std::string::npos) << yaml;

    // At this point the filter holds no defaults for the changed controls, so finding them
    // afterwards shows that loading replaces the current values.
    load_preset(filter, dir + "(defaults)");
    // Goes through all the properties of setDefaults(), the placeholders included, not just the
    // named controls.
    for (const auto &d : defaults) {
        const char *v = mlt.get(filter, d.first.c_str());
        EXPECT_EQ(std::string(v ? v : ""), d.second) << "(defaults) left property " << d.first;
    }
    load_preset(filter, dir + "halftone%20test");
    for (const auto &v : preset_values) EXPECT_EQ(value(filter, std::get<0>(v)), std::get<1>(v)) << std::get<0>(v);
    // Compares the keyframes as text, so both times and both values must have survived the file
    // exactly.
    EXPECT_EQ(value(filter, "Cell Size"), cell_keys);

    // The project as Shotcut saves it, rendered by melt.
    std::string props;
    // Walks the properties by position, so whatever the load left in the filter reaches the
    // project, the animation entries too. Properties without a string value are skipped.
    for (int i = 0; i < mlt.count(filter); ++i) {
        const char *v = mlt.get_value(filter, i);
        if (v) {
            props += "      <property name=\"" + XmlText(mlt.get_name(filter, i)) + "\">" + XmlText(v) + "</property>\n";
        }
    }
    // Can be closed before the render because props already holds copies of all names and values.
    mlt.close(filter);
    std::vector<std::string> sets;
    for (const auto &v : preset_values) {
        // A point takes two stored properties but one command item. The item stands with the X
        // half, and the empty text of the Y half is skipped.
        if (!std::get<2>(v).empty()) sets.push_back(std::get<2>(v));
    }
    RenderAndCompare(ShotcutProject("    <filter id=\"filter0\" out=\"" + Time(kFrames - 1) + "\">\n"
                                    "      <property name=\"mlt_service\">frei0r.dotweaver</property>\n"
                                    "      <property name=\"shotcut:filter\">dotweaver</property>\n" +
                                    props + "    </filter>\n"),
                     sets, true);
}

// Three saved forms times six cases make 18 tests. The name function is needed because GoogleTest
// allows only letters, digits and underscores here, so case names must keep to that; one result is
// "kdenlive_heart_cell_size_12".
INSTANTIATE_TEST_SUITE_P(
    Settings, EditorProjects,
    ::testing::Combine(::testing::Values(Editor::kKdenlive, Editor::kShotcut, Editor::kShotcutSavedNames),
                       ::testing::ValuesIn(ProjectCases())),
    [](const ::testing::TestParamInfo<std::tuple<Editor, ProjectCase>> &info) {
        const Editor e = std::get<0>(info.param);
        return std::string(e == Editor::kKdenlive ? "kdenlive_" : e == Editor::kShotcut ? "shotcut_" : "shotcut_saved_names_") +
               std::get<1>(info.param).name;
    });

}  // namespace
