// The frei0r filter in three real hosts: ffmpeg, GStreamer (gst-launch-1.0)
// and MLT (melt), each on a still picture with alpha and on a few frames of
// a clip, over a table of settings given through the controls list and
// through the parameters of each control. Every output byte must equal the
// dotweaver command's render of the same input (--depth 8).
//
// Pipelines stay RGBA from end to end: PNG or raw rgba in, raw rgba out, so
// nothing is rescaled, converted or compressed with loss on the way.
#include <sys/wait.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "frei0r/Frei0rModule.h"
#include "plugin/ParamTable.h"

namespace {

using f0rtest::Case;
using f0rtest::Control;
using f0rtest::Quote;

// A sanitizer's runtime must be the first library of the process: the
// hosts (not instrumented) cannot load an instrumented module.
#ifdef DOTWEAVER_SANITIZED_BUILD
#define SKIP_IF_SANITIZED()                                                                   \
    GTEST_SKIP() << "sanitizer build: ffmpeg, gst-launch-1.0 and melt are not instrumented and " \
                    "cannot load a module built with the sanitizers; the native build runs "    \
                    "these tests"
#else
#define SKIP_IF_SANITIZED() (void)0
#endif

// Still: 96x54 (ffmpeg hands frei0r rows padded to 64 bytes, so its frames
// must be a multiple of 16 pixels wide). Clip: 64x48, three frames.
constexpr int kStillW = 96, kStillH = 54;
constexpr int kClipW = 64, kClipH = 48, kClipFrames = 3;

const std::vector<Case> &Cases() {
    static const std::vector<Case> cases = {
        {"defaults", {}},
        {"rgb_star2_wave",
         {{"Color Scheme", "RGB"}, {"Shape", "Star 2"}, {"Cell Size", "9"},
          {"Wave Amount", "60"}, {"Wave Scale", "25"}, {"Rotation", "-12.5"}}},
        {"hard_mix_textured",
         {{"Blend Style", "Hard Mix"}, {"Cell Size", "7"}, {"Grain", "50"},
          {"Black Wear", "40"}, {"Paper Tint", "35"}, {"Softness", "20"}}},
        {"transparent_bg_alpha", {{"Transparent BG", "on"}, {"Cell Size", "8"}, {"Mix", "80"}}},
        {"mixed_shapes",
         {{"Shape 1", "Heart"}, {"Shape 2", "None"}, {"Shape 3", "Star"}, {"Shape 4", "Circle"},
          {"Shape 5", "Number"}, {"Cell Size", "10"}, {"Offset X", "-7"}}},
        {"line_gradient",
         {{"Shape", "Line"}, {"Cell Size", "6"}, {"Gradient Amount", "80"},
          {"Gradient Start", "0,0"}, {"Gradient End", "FULL"}, {"Start Color", "255,0,0"},
          {"End Color", "0,64,255"}}},
        {"inks_misregistration",
         {{"Color Scheme", "CMYK"}, {"Cell Size", "8"}, {"Black Generation", "50"},
          {"Cyan Angle", "-20"}, {"Magenta Angle", "60"}, {"Yellow Angle", "10"},
          {"Black Angle", "30"}, {"Cyan Ink", "0,120,191"}, {"Magenta Ink", "255,72,176"},
          {"Yellow Ink", "255,255,255"}, {"Misregistration", "3"}}},
    };
    return cases;
}

struct Outcome {
    int code;
    std::string err;
};

Outcome Shell(const std::string &cmd) {
    const std::string err = f0rtest::TempPath("stderr.txt");
    const int status = std::system((cmd + " 2>" + Quote(err)).c_str());
    std::ifstream f(err);
    std::stringstream s;
    s << f.rdbuf();
    std::remove(err.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, s.str()};
}

std::vector<uint8_t> Slurp(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void Spit(const std::string &path, const std::vector<uint8_t> &bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The frame size a case's "FULL" point stands for.
std::string Resolve(const Control &c, int w, int h) {
    if (c.text == "FULL") return std::to_string(w) + "," + std::to_string(h);
    return c.text;
}

std::string ControlsList(const Case &c, int w, int h) {
    std::string list;
    for (const Control &k : c.controls) list += (list.empty() ? "" : ";") + k.label + "=" + Resolve(k, w, h);
    return list;
}

class VideoHosts : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        SKIP_IF_SANITIZED();
        const std::string folder =
            std::filesystem::path(DOTWEAVER_FREI0R_PATH).parent_path().string();
        setenv("FREI0R_PATH", folder.c_str(), 1);
        for (const char *tool : {"ffmpeg", "gst-launch-1.0", "melt"}) {
            ASSERT_EQ(Shell(std::string("command -v ") + tool + " >/dev/null").code, 0)
                << tool << " is missing: bash scripts/deps.sh installs it";
        }
        dir_ = f0rtest::TempPath("");
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        dir_ += "/";
    }
    void TearDown() override {
        if (!dir_.empty() && !HasFailure()) std::filesystem::remove_all(dir_);
    }

    // The still as PNG (made by ffmpeg from raw bytes, losslessly).
    std::string StillPng() {
        Spit(dir_ + "still.rgba", f0rtest::TestPicture(kStillW, kStillH));
        const Outcome r = Shell("ffmpeg -v error -y -f rawvideo -pix_fmt rgba -s " + Size(kStillW, kStillH) +
                            " -i " + Quote(dir_ + "still.rgba") + " -frames:v 1 " +
                            Quote(dir_ + "still.png"));
        EXPECT_EQ(r.code, 0) << r.err;
        return dir_ + "still.png";
    }

    // The clip as raw rgba frames and as a PNG-in-MOV file (lossless).
    void MakeClip() {
        std::vector<uint8_t> clip;
        for (int f = 0; f < kClipFrames; ++f) {
            std::vector<uint8_t> frame = f0rtest::TestPicture(kClipW, kClipH);
            for (size_t i = 0; i < frame.size(); i += 4) frame[i] = uint8_t(frame[i] + 70 * f);
            clip.insert(clip.end(), frame.begin(), frame.end());
        }
        Spit(dir_ + "clip.rgba", clip);
        const Outcome r = Shell("ffmpeg -v error -y -f rawvideo -pix_fmt rgba -s " + Size(kClipW, kClipH) +
                            " -r 25 -i " + Quote(dir_ + "clip.rgba") + " -c:v png -pix_fmt rgba " +
                            Quote(dir_ + "clip.mov"));
        EXPECT_EQ(r.code, 0) << r.err;
    }

    static std::string Size(int w, int h) { return std::to_string(w) + "x" + std::to_string(h); }

    // Decodes a picture file to raw rgba bytes.
    std::vector<uint8_t> RawOf(const std::string &file) {
        const std::string raw = file + ".rgba";
        const Outcome r = Shell("ffmpeg -v error -y -i " + Quote(file) + " -f rawvideo -pix_fmt rgba " +
                            Quote(raw));
        EXPECT_EQ(r.code, 0) << r.err;
        return Slurp(raw);
    }

    std::string SetArgs(const Case &c, int w, int h) {
        std::string args;
        for (const Control &k : c.controls) args += " --set " + Quote(k.label + "=" + Resolve(k, w, h));
        return args;
    }

    // The command's render of the still: PNG in, PNG out, 8 bits.
    std::vector<uint8_t> CommandStill(const Case &c, const std::string &png) {
        const std::string out = dir_ + "command.png";
        const Outcome r = Shell(Quote(DOTWEAVER_CLI_PATH) + " render " + Quote(png) + " " + Quote(out) +
                            " --depth 8 -q" + SetArgs(c, kStillW, kStillH));
        EXPECT_EQ(r.code, 0) << r.err;
        return RawOf(out);
    }

    // The command's render of the clip: raw frames in and out, 8 bits.
    std::vector<uint8_t> CommandClip(const Case &c) {
        const std::string out = dir_ + "command_clip.rgba";
        const Outcome r = Shell(Quote(DOTWEAVER_CLI_PATH) + " render - - --depth 8 -q --pix-fmt rgba --size " +
                            Size(kClipW, kClipH) + SetArgs(c, kClipW, kClipH) + " <" +
                            Quote(dir_ + "clip.rgba") + " >" + Quote(out));
        EXPECT_EQ(r.code, 0) << r.err;
        return Slurp(out);
    }

    void ExpectSame(const std::vector<uint8_t> &got, const std::vector<uint8_t> &expected,
                    const std::string &what, const Outcome &run) {
        EXPECT_EQ(run.code, 0) << what << ": " << run.err;
        ASSERT_EQ(got.size(), expected.size()) << what << ": " << run.err;
        EXPECT_EQ(f0rtest::FirstDifference(got, expected), -1) << what;
    }

    std::string dir_;
};

// ---------------------------------------------------------------- parameters
//
// One control through its own parameter, as each host writes it.

const ControlDef &ControlDefOf(const std::string &label) {
    for (const ControlDef &s : kControls) {
        if (label == s.label) return s;
    }
    ADD_FAILURE() << "no control " << label;
    return kControls[0];
}

std::string Num(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

// The filter's documented mapping of a control's value onto its parameter.
struct Frei0rValue {
    int type;
    double d = 0;      // bool, double
    double c[3] = {};  // colour
    double p[2] = {};  // position
    std::string s;     // string
};

Frei0rValue ValueOf(const Control &k, int w, int h) {
    const ControlDef &spec = ControlDefOf(k.label);
    const std::string text = Resolve(k, w, h);
    Frei0rValue v;
    switch (spec.type) {
    case PF_Param_SLIDER:
        v.type = F0R_PARAM_DOUBLE;
        v.d = std::atof(text.c_str()) / double(spec.valid_max);  // units over the maximum
        break;
    case PF_Param_ANGLE:
        v.type = F0R_PARAM_DOUBLE;
        v.d = std::atof(text.c_str()) / 180.0;
        break;
    case PF_Param_CHECKBOX:
        v.type = F0R_PARAM_BOOL;
        v.d = text == "on" ? 1.0 : 0.0;
        break;
    case PF_Param_POPUP:
        v.type = F0R_PARAM_STRING;
        v.s = text;
        break;
    case PF_Param_COLOR: {
        v.type = F0R_PARAM_COLOR;
        int r = 0, g = 0, b = 0;
        std::sscanf(text.c_str(), "%d,%d,%d", &r, &g, &b);
        v.c[0] = r / 255.0;
        v.c[1] = g / 255.0;
        v.c[2] = b / 255.0;
        break;
    }
    case PF_Param_POINT: {
        v.type = F0R_PARAM_POSITION;
        double x = 0, y = 0;
        std::sscanf(text.c_str(), "%lf,%lf", &x, &y);
        v.p[0] = x / w;
        v.p[1] = y / h;
        break;
    }
    default: ADD_FAILURE() << k.label;
    }
    return v;
}

// ffmpeg: filter_params is positional ('|' between parameters, from 0), so
// every parameter up to the last one set is written, the others with the
// value a fresh instance reports.
std::string FfmpegParams(const Case &c, int w, int h) {
    f0rtest::Module &m = f0rtest::Load();
    std::map<int, Frei0rValue> set;
    for (const Control &k : c.controls) set[m.IndexOf(k.label)] = ValueOf(k, w, h);
    const int last = set.empty() ? 0 : set.rbegin()->first;
    f0r_instance_t fresh = m.construct(unsigned(w), unsigned(h));
    std::string params;
    for (int i = 0; i <= last; ++i) {
        f0r_param_info_t info{};
        m.get_param_info(&info, i);
        Frei0rValue v;
        v.type = info.type;
        if (set.count(i)) {
            v = set[i];
        } else {
            switch (info.type) {
            case F0R_PARAM_BOOL:
            case F0R_PARAM_DOUBLE: m.get_param_value(fresh, &v.d, i); break;
            case F0R_PARAM_COLOR: {
                f0r_param_color_t col{};
                m.get_param_value(fresh, &col, i);
                v.c[0] = col.r;
                v.c[1] = col.g;
                v.c[2] = col.b;
                break;
            }
            case F0R_PARAM_POSITION: {
                f0r_param_position_t pos{};
                m.get_param_value(fresh, &pos, i);
                v.p[0] = pos.x;
                v.p[1] = pos.y;
                break;
            }
            case F0R_PARAM_STRING: {
                const char *s = nullptr;
                m.get_param_value(fresh, &s, i);
                v.s = s ? s : "";
                break;
            }
            }
        }
        std::string text;
        switch (v.type) {
        case F0R_PARAM_BOOL: text = v.d >= 0.5 ? "y" : "n"; break;
        case F0R_PARAM_DOUBLE: text = Num(v.d); break;
        case F0R_PARAM_COLOR: text = Num(v.c[0]) + "/" + Num(v.c[1]) + "/" + Num(v.c[2]); break;
        case F0R_PARAM_POSITION: text = Num(v.p[0]) + "/" + Num(v.p[1]); break;
        case F0R_PARAM_STRING: text = v.s; break;
        }
        params += (i ? "|" : "") + text;
    }
    m.destruct(fresh);
    return params;
}

// GStreamer: one property per parameter, named from its label in lower case
// with "-" for anything else; colours and positions are split into
// "-r"/"-g"/"-b" and "-x"/"-Y" properties (the element's own spelling).
std::string GstProperty(const std::string &label) {
    std::string name;
    for (char ch : label) {
        const unsigned char u = static_cast<unsigned char>(ch);
        name += std::isalnum(u) ? static_cast<char>(std::tolower(u)) : '-';
    }
    return name;
}

// GStreamer declares every double property 0..1 and refuses other values,
// so a signed control's negative value goes through the controls list.
std::string GstParams(const Case &c, int w, int h) {
    std::string args, negative;
    for (const Control &k : c.controls) {
        const Frei0rValue v = ValueOf(k, w, h);
        const std::string name = GstProperty(k.label);
        switch (v.type) {
        case F0R_PARAM_BOOL: args += " " + name + "=" + (v.d >= 0.5 ? "true" : "false"); break;
        case F0R_PARAM_DOUBLE:
            if (v.d < 0) {
                negative += (negative.empty() ? "" : ";") + k.label + "=" + Resolve(k, w, h);
            } else {
                args += " " + name + "=" + Num(v.d);
            }
            break;
        case F0R_PARAM_STRING: args += " " + Quote(name + "=\"" + v.s + "\""); break;
        case F0R_PARAM_COLOR:
            args += " " + name + "-r=" + Num(v.c[0]) + " " + name + "-g=" + Num(v.c[1]) + " " +
                    name + "-b=" + Num(v.c[2]);
            break;
        case F0R_PARAM_POSITION:
            args += " " + name + "-x=" + Num(v.p[0]) + " " + name + "-Y=" + Num(v.p[1]);
            break;
        }
    }
    if (!negative.empty()) args += " " + Quote("controls=\"" + negative + "\"");
    return args;
}

// MLT: a property per parameter, by name or by index; colours as 0xRRGGBBAA.
// MLT passes no position parameters, so points go through the controls list.
std::string MeltParams(const Case &c, int w, int h) {
    f0rtest::Module &m = f0rtest::Load();
    std::string args, points;
    bool by_index = false;
    for (const Control &k : c.controls) {
        const Frei0rValue v = ValueOf(k, w, h);
        // Every other control by its index, to cover both ways.
        const std::string name = by_index ? std::to_string(m.IndexOf(k.label)) : k.label;
        by_index = !by_index;
        switch (v.type) {
        case F0R_PARAM_BOOL: args += " " + Quote(name + "=" + (v.d >= 0.5 ? "1" : "0")); break;
        case F0R_PARAM_DOUBLE: args += " " + Quote(name + "=" + Num(v.d)); break;
        case F0R_PARAM_STRING: args += " " + Quote(name + "=" + v.s); break;
        case F0R_PARAM_COLOR: {
            char hex[16];
            std::snprintf(hex, sizeof hex, "0x%02x%02x%02xff", int(std::lround(v.c[0] * 255)),
                          int(std::lround(v.c[1] * 255)), int(std::lround(v.c[2] * 255)));
            args += " " + Quote(name + "=" + hex);
            break;
        }
        case F0R_PARAM_POSITION:
            points += (points.empty() ? "" : ";") + k.label + "=" + Resolve(k, w, h);
            break;
        }
    }
    if (!points.empty()) args += " " + Quote("controls=0=\"" + points + "\"");
    return args;
}

// ---------------------------------------------------------------- commands

std::string FfmpegStill(const std::string &in, const std::string &params, const std::string &out) {
    return "ffmpeg -v error -y -i " + Quote(in) +
           " -vf \"frei0r=filter_name=dotweaver:filter_params='" + params + "'\"" +
           " -f rawvideo -pix_fmt rgba " + Quote(out);
}

std::string GstStill(const std::string &in, const std::string &props, const std::string &out) {
    return "gst-launch-1.0 -q filesrc location=" + Quote(in) +
           " ! pngdec ! videoconvert ! video/x-raw,format=RGBA ! frei0r-filter-dotweaver" + props +
           " ! filesink location=" + Quote(out);
}

// melt itself, with or without this filter, now and then ends with status 0
// having written nothing when the machine is busy (a few runs in a hundred
// with eight at once here), and was once seen to stall. Such a run is tried
// again, up to three times; whatever it does write must still be right.
Outcome Melt(const std::string &command, const std::string &out) {
    Outcome r{};
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::remove(out.c_str());
        r = Shell("timeout 120 " + command);
        const bool stalled = r.code == 124;
        const bool nothing = r.code == 0 && Slurp(out).empty();
        if (!stalled && !nothing) break;
        std::printf("melt %s; trying again\n", stalled ? "stalled for 120 s" : "wrote nothing");
    }
    return r;
}

std::string MeltStill(const std::string &in, const std::string &props, const std::string &out) {
    return "melt -silent " + Quote("avformat:" + in) + " in=0 out=0 -filter frei0r.dotweaver" +
           props + " -consumer " + Quote("avformat:" + out) + " f=rawvideo pix_fmt=rgba real_time=-1";
}

TEST_P(VideoHosts, StillThroughControlsList) {
    const Case &c = GetParam();
    const std::string png = StillPng();
    const std::vector<uint8_t> expected = CommandStill(c, png);
    const std::string list = ControlsList(c, kStillW, kStillH);
    const std::string out = dir_ + "out.rgba";

    Outcome r = Shell(FfmpegStill(png, list, out));
    ExpectSame(Slurp(out), expected, "ffmpeg", r);
    std::remove(out.c_str());
    r = Shell(GstStill(png, " " + Quote("controls=\"" + list + "\""), out));
    ExpectSame(Slurp(out), expected, "gst-launch-1.0", r);
    std::remove(out.c_str());
    // MLT reads a value holding "=" and ";" as keyframes: the list goes in
    // as the value of keyframe 0.
    r = Melt(MeltStill(png, " " + Quote("controls=0=\"" + list + "\""), out), out);
    ExpectSame(Slurp(out), expected, "melt", r);
}

TEST_P(VideoHosts, StillThroughOwnParameters) {
    const Case &c = GetParam();
    const std::string png = StillPng();
    const std::vector<uint8_t> expected = CommandStill(c, png);
    const std::string out = dir_ + "out.rgba";

    Outcome r = Shell(FfmpegStill(png, FfmpegParams(c, kStillW, kStillH), out));
    ExpectSame(Slurp(out), expected, "ffmpeg", r);
    std::remove(out.c_str());
    r = Shell(GstStill(png, GstParams(c, kStillW, kStillH), out));
    ExpectSame(Slurp(out), expected, "gst-launch-1.0", r);
    std::remove(out.c_str());
    r = Melt(MeltStill(png, MeltParams(c, kStillW, kStillH), out), out);
    ExpectSame(Slurp(out), expected, "melt", r);
}

INSTANTIATE_TEST_SUITE_P(Settings, VideoHosts, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case> &info) {
                             return std::string(info.param.name);
                         });

// A few frames of a clip through each host, against the command's raw
// stream render.
class VideoHostsClip : public VideoHosts {};

TEST_P(VideoHostsClip, FramesThroughEachHost) {
    const Case &c = GetParam();
    MakeClip();
    const std::vector<uint8_t> expected = CommandClip(c);
    ASSERT_EQ(expected.size(), size_t(kClipW) * kClipH * 4 * kClipFrames);
    const std::string list = ControlsList(c, kClipW, kClipH);
    const std::string out = dir_ + "out.rgba";
    const std::string raw_in = "-f rawvideo -pix_fmt rgba -s " + Size(kClipW, kClipH) + " -r 25 -i " +
                               Quote(dir_ + "clip.rgba");

    Outcome r = Shell("ffmpeg -v error -y " + raw_in +
                  " -vf \"frei0r=filter_name=dotweaver:filter_params='" + list + "'\"" +
                  " -f rawvideo -pix_fmt rgba " + Quote(out));
    ExpectSame(Slurp(out), expected, "ffmpeg", r);
    std::remove(out.c_str());
    r = Shell("gst-launch-1.0 -q filesrc location=" + Quote(dir_ + "clip.rgba") +
              " ! rawvideoparse width=" + std::to_string(kClipW) + " height=" +
              std::to_string(kClipH) + " format=rgba framerate=25/1 ! frei0r-filter-dotweaver " +
              GstParams(c, kClipW, kClipH) + " ! filesink location=" + Quote(out));
    ExpectSame(Slurp(out), expected, "gst-launch-1.0", r);
    std::remove(out.c_str());
    r = Melt("melt -silent " + Quote("avformat:" + dir_ + "clip.mov") +
              " -filter frei0r.dotweaver " + Quote("controls=0=\"" + list + "\"") + " -consumer " +
              Quote("avformat:" + out) + " f=rawvideo pix_fmt=rgba real_time=-1",
             out);
    ExpectSame(Slurp(out), expected, "melt", r);
}

INSTANTIATE_TEST_SUITE_P(Settings, VideoHostsClip,
                         ::testing::Values(Cases()[1], Cases()[3]),
                         [](const ::testing::TestParamInfo<Case> &info) {
                             return std::string(info.param.name);
                         });

}  // namespace
