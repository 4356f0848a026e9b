// dotweaver render with image files: exact values through every depth,
// controls by label, flag and preset, proxies, the legacy command,
// sequences, and every kind of bad input. The tests make their own files
// with OpenImageIO and compare the command's output with frames rendered by
// the module through the simulated host.

#ifdef DOTWEAVER_IMAGE_FILES

#include <cmath>
#include <string>
#include <vector>

#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/CliTestSupport.h"

namespace {

using namespace clitest;
using simhost::Depth;
namespace oiio = OIIO;

// ------------------------------------------------------------ files

template <typename T>
oiio::TypeDesc TypeOf() {
    if (std::is_same<T, uint8_t>::value) return oiio::TypeDesc::UINT8;
    if (std::is_same<T, uint16_t>::value) return oiio::TypeDesc::UINT16;
    return oiio::TypeDesc::FLOAT;
}

// Writes `channels` samples per pixel as `file_type` (straight alpha).
template <typename T>
void WriteFile(const std::string &path, int w, int h, int channels, const std::vector<T> &data,
               oiio::TypeDesc file_type = TypeOf<T>()) {
    auto out = oiio::ImageOutput::create(path);
    ASSERT_TRUE(out) << path;
    oiio::ImageSpec spec(w, h, channels, file_type);
    spec.alpha_channel = channels == 4 ? 3 : -1;
    spec.attribute("oiio:UnassociatedAlpha", 1);
    ASSERT_TRUE(out->open(path, spec)) << out->geterror();
    ASSERT_TRUE(out->write_image(TypeOf<T>(), data.data())) << out->geterror();
    ASSERT_TRUE(out->close());
}

struct FileData {
    int w = 0, h = 0, channels = 0;
    oiio::TypeDesc type;
};

// Reads a file's samples as T, alpha as stored.
template <typename T>
std::vector<T> ReadFile(const std::string &path, FileData *info = nullptr) {
    oiio::ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);
    auto in = oiio::ImageInput::open(path, &config);
    EXPECT_TRUE(in) << path << ": " << oiio::geterror();
    if (!in) return {};
    const oiio::ImageSpec &spec = in->spec();
    std::vector<T> data(static_cast<size_t>(spec.width) * spec.height * spec.nchannels);
    EXPECT_TRUE(in->read_image(0, 0, 0, spec.nchannels, TypeOf<T>(), data.data()));
    if (info) *info = FileData{spec.width, spec.height, spec.nchannels, spec.format};
    return data;
}

// The test picture in each sample type (alpha included).
std::vector<uint8_t> Picture8(int w, int h) {
    std::vector<double> p = TestPicture(w, h);
    std::vector<uint8_t> v(p.size());
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(std::lround(p[i] * 255));
    return v;
}
std::vector<uint16_t> Picture16(int w, int h) {
    std::vector<double> p = TestPicture(w, h);
    std::vector<uint16_t> v(p.size());
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint16_t>(std::lround(p[i] * 65535));
    return v;
}
std::vector<float> PictureF(int w, int h) {
    std::vector<double> p = TestPicture(w, h);
    std::vector<float> v(p.size());
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>(p[i]);
    return v;
}

std::string Render(const std::string &in, const std::string &out, const std::string &more) {
    return "render " + Quote(in) + " " + Quote(out) + " " + more;
}

// ------------------------------------------------------------ exact values

// Mix 0 hands the source back: 8-bit and float files come back unchanged
// (alpha and the colour under zero alpha included), 16-bit files come back
// as v -> (v*32768+32767)/65535 -> (a*65535+16384)/32768 capped at 65535.
TEST(CliRenderValues, MixZeroRoundTripsEveryDepth) {
    const std::string dir = TestDir();
    {   // 8-bit PNG
        const auto in = Picture8(23, 17);
        WriteFile(dir + "a8.png", 23, 17, 4, in);
        CliRun r = Dotweaver(Render(dir + "a8.png", dir + "b8.png", "--mix 0"));
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.err, "");
        FileData info;
        EXPECT_TRUE(ReadFile<uint8_t>(dir + "b8.png", &info) == in);
        EXPECT_EQ(info.type, oiio::TypeDesc::UINT8);
        EXPECT_EQ(info.channels, 4);
    }
    {   // 16-bit PNG holding every 16-bit value once (128 x 128 x 4 samples)
        std::vector<uint16_t> in(128 * 128 * 4);
        for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint16_t>((i * 40503u) & 0xFFFF);
        WriteFile(dir + "a16.png", 128, 128, 4, in);
        CliRun r = Dotweaver(Render(dir + "a16.png", dir + "b16.png", "--mix 0"));
        ASSERT_EQ(r.code, 0) << r.err;
        FileData info;
        const auto out = ReadFile<uint16_t>(dir + "b16.png", &info);
        EXPECT_EQ(info.type, oiio::TypeDesc::UINT16);
        ASSERT_EQ(out.size(), in.size());
        size_t wrong = 0;
        for (size_t i = 0; i < in.size(); ++i) {
            const uint32_t v = in[i];
            const uint32_t a = (v * 32768u + 32767u) / 65535u;
            const uint32_t back = std::min<uint32_t>(65535u, (a * 65535u + 16384u) / 32768u);
            if (out[i] != back) ++wrong;
        }
        EXPECT_EQ(wrong, 0u);
    }
    // Half and float EXR: unchanged, and written in the input's float type.
    // These files hold straight colour (colour under alpha 0 too), so they
    // are taken as stored (associated alpha: cli_alpha_test).
    for (oiio::TypeDesc type : {oiio::TypeDesc::HALF, oiio::TypeDesc::FLOAT}) {
        SCOPED_TRACE(type.c_str());
        auto in = PictureF(19, 13);
        in[5] = 2.5f, in[6] = -0.25f;  // float keeps values outside 0..1
        WriteFile(dir + "af.exr", 19, 13, 4, in, type);
        const auto stored = ReadFile<float>(dir + "af.exr");  // as half rounded them
        CliRun r = Dotweaver(Render(dir + "af.exr", dir + "bf.exr", "--mix 0 --alpha straight"));
        ASSERT_EQ(r.code, 0) << r.err;
        FileData info;
        EXPECT_TRUE(ReadFile<float>(dir + "bf.exr", &info) == stored);
        EXPECT_EQ(info.type, type);
    }
}

// With the halftone on, the files hold exactly what the host renders from
// the mapped input, mapped back, in every depth.
TEST(CliRenderValues, FilesHoldTheHostsFrameInEveryDepth) {
    const std::string dir = TestDir();
    const int w = 31, h = 21;
    simhost::ParamSet values = Defaults();
    values.SetValue("Cell Size", 6);
    values.SetValue("Color Scheme", 2);
    values.SetValue("Mix", 85);
    const std::string controls = "--set \"Cell Size=6\" --set \"Color Scheme=RGB\" --mix 85";
    {
        const auto in = Picture8(w, h);
        WriteFile(dir + "a.png", w, h, 4, in);
        ASSERT_EQ(Dotweaver(Render(dir + "a.png", dir + "b.png", controls)).code, 0);
        EXPECT_TRUE(ReadFile<uint8_t>(dir + "b.png") == ExpectedFrame(w, h, Depth::k8, in, values));
    }
    {
        const auto in = Picture16(w, h);
        WriteFile(dir + "a.tif", w, h, 4, in);
        ASSERT_EQ(Dotweaver(Render(dir + "a.tif", dir + "b.tif", controls)).code, 0);
        EXPECT_TRUE(ReadFile<uint16_t>(dir + "b.tif") ==
                    ExpectedFrame(w, h, Depth::k16, in, values));
    }
    {
        const auto in = PictureF(w, h);
        WriteFile(dir + "a.exr", w, h, 4, in);
        // Straight colour in the file, taken as stored (see above).
        ASSERT_EQ(Dotweaver(Render(dir + "a.exr", dir + "b.exr", controls + " --alpha straight")).code, 0);
        EXPECT_TRUE(ReadFile<float>(dir + "b.exr") == ExpectedFrame(w, h, Depth::k32, in, values));
    }
    {   // --depth 16 on an 8-bit file: each byte v enters as 16-bit v*257
        const auto in = Picture8(w, h);
        std::vector<uint16_t> wide(in.begin(), in.end());
        for (uint16_t &v : wide) v = static_cast<uint16_t>(v * 257);
        ASSERT_EQ(Dotweaver(Render(dir + "a.png", dir + "c.png", controls + " --depth 16")).code, 0);
        FileData info;
        EXPECT_TRUE(ReadFile<uint16_t>(dir + "c.png", &info) ==
                    ExpectedFrame(w, h, Depth::k16, wide, values));
        EXPECT_EQ(info.type, oiio::TypeDesc::UINT16);
    }
}

TEST(CliRenderValues, FileWithoutAlphaReadsOpaqueAndJpegGetsNoAlpha) {
    const std::string dir = TestDir();
    const int w = 12, h = 9;
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 37 % 256);
    WriteFile(dir + "rgb.png", w, h, 3, rgb);
    ASSERT_EQ(Dotweaver(Render(dir + "rgb.png", dir + "out.png", "--mix 0")).code, 0);
    FileData info;
    const auto out = ReadFile<uint8_t>(dir + "out.png", &info);
    ASSERT_EQ(info.channels, 4);
    for (size_t p = 0; p < static_cast<size_t>(w) * h; ++p) {
        for (int c = 0; c < 3; ++c) ASSERT_EQ(out[p * 4 + c], rgb[p * 3 + c]) << p;
        ASSERT_EQ(out[p * 4 + 3], 255) << p;
    }
    ASSERT_EQ(Dotweaver(Render(dir + "rgb.png", dir + "out.jpg", "")).code, 0);
    ReadFile<uint8_t>(dir + "out.jpg", &info);
    EXPECT_EQ(info.channels, 3);
}

// ------------------------------------------------------------ controls

// Every kind of control set by --set, by the derived flags and through the
// host's own parameter set gives the same frame.
TEST(CliRenderControls, SetFlagsAndTheHostAgree) {
    const std::string dir = TestDir();
    const int w = 40, h = 30;
    const auto in = Picture8(w, h);
    WriteFile(dir + "in.png", w, h, 4, in);
    const std::string by_set =
        "--set \"Cell Size=7\" --set \"Shape=Heart\" --set \"Shape 2=Star 2\" "
        "--set \"Shape 1=2\" --set \"Start Color=255,128,0\" --set \"Gradient End=30,20\" "
        "--set \"Gradient Amount=60\" --set \"Invert=on\" --set \"Rotation=-12.5\" "
        "--set \"Blend Style=Hard Mix\" --set \"Pre Exposure=-20\"";
    const std::string by_flags =
        "--cell-size 7 --shape heart --shape-2 star-2 --shape-1 2 --start-color 255,128,0 "
        "--gradient-end 30,20 --gradient-amount 60 --invert --rotation -12.5 "
        "--blend-style \"hard mix\" --pre-exposure -20";
    ASSERT_EQ(Dotweaver(Render(dir + "in.png", dir + "set.png", by_set)).code, 0);
    CliRun r = Dotweaver(Render(dir + "in.png", dir + "flags.png", by_flags));
    ASSERT_EQ(r.code, 0) << r.err;
    const auto set_frame = ReadFile<uint8_t>(dir + "set.png");
    EXPECT_TRUE(set_frame == ReadFile<uint8_t>(dir + "flags.png"));

    simhost::ParamSet values = Defaults();
    values.SetValue("Cell Size", 7);
    values.SetValue("Shape", 10);
    values.SetValue("Shape 2", 6);
    values.SetValue("Shape 1", 2);
    values.SetColor("Start Color", 255, 128, 0);
    values.SetPoint("Gradient End", 30, 20);
    values.SetValue("Gradient Amount", 60);
    values.SetValue("Invert", 1);
    values.SetAngle("Rotation", -12.5);
    values.SetValue("Blend Style", 2);
    values.SetValue("Pre Exposure", -20);
    EXPECT_TRUE(set_frame == ExpectedFrame(w, h, Depth::k8, in, values));
    EXPECT_FALSE(set_frame == ExpectedFrame(w, h, Depth::k8, in, Defaults()));

    // Later settings win, in command-line order; --invert=off turns it off.
    ASSERT_EQ(Dotweaver(Render(dir + "in.png", dir + "late.png",
                               "--cell-size 9 --set \"Cell Size=7\" --invert --invert=off"))
                  .code,
              0);
    simhost::ParamSet late = Defaults();
    late.SetValue("Cell Size", 7);
    EXPECT_TRUE(ReadFile<uint8_t>(dir + "late.png") == ExpectedFrame(w, h, Depth::k8, in, late));
}

TEST(CliRenderControls, PresetsRoundTripAndKeepTheDiskIdSwap) {
    const std::string dir = TestDir();
    const int w = 36, h = 24;
    const auto in = Picture8(w, h);
    WriteFile(dir + "in.png", w, h, 4, in);
    const std::string settings =
        "--set \"Blend Style=Hard Mix\" --set \"Pre Exposure=-40\" --set \"Shadow Detail=25\" "
        "--set \"Highlight Detail=35\" --set \"Wave Amount=30\" --set \"Wave Scale=60\" "
        "--set \"Grain=15\" --set \"Rotation=22.5\" --set \"End Color=10,20,30\" "
        "--set \"Gradient Start=3,4\" --set \"Transparent BG=on\" --set \"Color Scheme=CMYK\" "
        "--black-generation 40 --cyan-angle -30 --magenta-ink 255,72,176 --misregistration 3";
    CliRun save = Dotweaver("preset save " + Quote(dir + "p.json") + " " + settings);
    ASSERT_EQ(save.code, 0) << save.err;
    const nlohmann::json p = nlohmann::json::parse(Slurp(dir + "p.json"));
    EXPECT_EQ(p["match_name"], "Q4VX Dotweaver");
    EXPECT_EQ(p["version"], "1.0.0");
    // Values sit under their disk ids: positions 31..36 are saved under
    // 34, 35, 36, 31, 32, 33.
    const std::pair<const char *, std::pair<const char *, int>> by_id[] = {
        {"34", {"Pre Exposure", -40}}, {"35", {"Shadow Detail", 25}},
        {"36", {"Highlight Detail", 35}}, {"31", {"Wave Amount", 30}},
        {"32", {"Wave Scale", 60}},      {"33", {"Grain", 15}},
        {"2", {"Cell Size", 24}},        {"28", {"Blend Style", 2}}};
    for (const auto &e : by_id) {
        EXPECT_EQ(p["values"][e.first]["label"], e.second.first) << e.first;
        EXPECT_EQ(p["values"][e.first]["value"], e.second.second) << e.first;
    }
    EXPECT_EQ(p["values"]["6"]["value"], 22.5);
    EXPECT_EQ(p["values"]["18"]["value"], nlohmann::json({10, 20, 30}));
    EXPECT_EQ(p["values"]["15"]["value"], nlohmann::json({3, 4}));
    EXPECT_EQ(p["values"]["10"]["value"], true);
    // The inks, under the disk ids they were added with.
    EXPECT_EQ(p["values"]["42"]["label"], "Black Generation");
    EXPECT_EQ(p["values"]["42"]["value"], 40);
    EXPECT_EQ(p["values"]["43"]["value"], -30);
    EXPECT_EQ(p["values"]["44"]["value"], 75);
    EXPECT_EQ(p["values"]["48"]["value"], nlohmann::json({255, 72, 176}));
    EXPECT_EQ(p["values"]["51"]["value"], 3);

    ASSERT_EQ(Dotweaver(Render(dir + "in.png", dir + "set.png", settings)).code, 0);
    CliRun load = Dotweaver(Render(dir + "in.png", dir + "preset.png", "--preset " + Quote(dir + "p.json")));
    ASSERT_EQ(load.code, 0) << load.err;
    EXPECT_TRUE(ReadFile<uint8_t>(dir + "set.png") == ReadFile<uint8_t>(dir + "preset.png"));

    // A hand-written preset: disk id 34 is "Pre Exposure" (position 31),
    // disk id 31 is "Wave Amount" (position 34); bare values are accepted.
    Spit(dir + "hand.json",
         R"({"match_name": "Q4VX Dotweaver", "version": "1.0.0",
             "values": {"28": 2, "34": {"value": 60}, "31": 40, "2": 9}})");
    ASSERT_EQ(Dotweaver(Render(dir + "in.png", dir + "hand.png", "--preset " + Quote(dir + "hand.json"))).code, 0);
    simhost::ParamSet values = Defaults();
    values.SetValue(simhost::Pos(28), 2);
    values.SetValue(simhost::Pos(31), 60);
    values.SetValue(simhost::Pos(34), 40);
    values.SetValue(simhost::Pos(2), 9);
    EXPECT_EQ(values[31].Label(), "Pre Exposure");
    EXPECT_EQ(values[34].Label(), "Wave Amount");
    EXPECT_TRUE(ReadFile<uint8_t>(dir + "hand.png") == ExpectedFrame(w, h, Depth::k8, in, values));

    // --set after --preset overrides it; preset show lists it by label.
    CliRun show = Dotweaver("preset show " + Quote(dir + "hand.json"));
    ASSERT_EQ(show.code, 0) << show.err;
    EXPECT_NE(show.out.find("Pre Exposure=60\n"), std::string::npos) << show.out;
    EXPECT_NE(show.out.find("Wave Amount=40\n"), std::string::npos) << show.out;
}

// ------------------------------------------------------------ proxies

// Box filter of 8-bit RGBA by `n`, partial blocks at the edges, each
// channel's mean rounded half up.
std::vector<uint8_t> BoxDown(const std::vector<uint8_t> &in, int w, int h, int n, int *ow, int *oh) {
    *ow = (w + n - 1) / n, *oh = (h + n - 1) / n;
    std::vector<uint8_t> out(static_cast<size_t>(*ow) * *oh * 4);
    for (int y = 0; y < *oh; ++y) {
        for (int x = 0; x < *ow; ++x) {
            for (int c = 0; c < 4; ++c) {
                unsigned sum = 0, count = 0;
                for (int yy = y * n; yy < std::min(h, y * n + n); ++yy) {
                    for (int xx = x * n; xx < std::min(w, x * n + n); ++xx) {
                        sum += in[(static_cast<size_t>(yy) * w + xx) * 4 + c];
                        ++count;
                    }
                }
                out[(static_cast<size_t>(y) * *ow + x) * 4 + c] =
                    static_cast<uint8_t>((sum + count / 2) / count);
            }
        }
    }
    return out;
}

TEST(CliRenderProxy, DownsampleRendersTheBoxFilteredInputAtHalfFactors) {
    const std::string dir = TestDir();
    const int w = 45, h = 33;  // odd: the last row and column are half blocks
    const auto in = Picture8(w, h);
    WriteFile(dir + "in.png", w, h, 4, in);
    CliRun r = Dotweaver(Render(dir + "in.png", dir + "proxy.png",
                                "--downsample 2 --cell-size 8 --offset-x 5 --gradient-amount 50"));
    ASSERT_EQ(r.code, 0) << r.err;
    int pw, ph;
    const auto small = BoxDown(in, w, h, 2, &pw, &ph);
    simhost::ParamSet values = Defaults();
    values.SetValue("Cell Size", 8);
    values.SetValue("Offset X", 5);
    values.SetValue("Gradient Amount", 50);
    simhost::FrameOptions half;
    half.downsample_x = half.downsample_y = PF_RationalScale{1, 2};
    FileData info;
    const auto out = ReadFile<uint8_t>(dir + "proxy.png", &info);
    EXPECT_EQ(info.w, 23);
    EXPECT_EQ(info.h, 17);
    EXPECT_TRUE(out == ExpectedFrame(pw, ph, Depth::k8, small, values, half));
    // The same proxy rendered at full factors differs: the factors were passed.
    EXPECT_FALSE(out == ExpectedFrame(pw, ph, Depth::k8, small, values));

    // Nearest: the top-left pixel of every block.
    ASSERT_EQ(Dotweaver(Render(dir + "in.png", dir + "near.png",
                               "--downsample 3 --downsample-filter nearest"))
                  .code,
              0);
    std::vector<uint8_t> picked;
    for (int y = 0; y < h; y += 3) {
        for (int x = 0; x < w; x += 3) {
            for (int c = 0; c < 4; ++c) picked.push_back(in[(static_cast<size_t>(y) * w + x) * 4 + c]);
        }
    }
    simhost::FrameOptions third;
    third.downsample_x = third.downsample_y = PF_RationalScale{1, 3};
    EXPECT_TRUE(ReadFile<uint8_t>(dir + "near.png") ==
                ExpectedFrame(15, 11, Depth::k8, picked, Defaults(), third));
}

TEST(CliRenderLegacy, LegacyCommandRendersIntegerDepthsAndRefusesFloat) {
    const std::string dir = TestDir();
    const int w = 20, h = 14;
    const auto in = Picture16(w, h);
    WriteFile(dir + "in.png", w, h, 4, in);
    ASSERT_EQ(Dotweaver(Render(dir + "in.png", dir + "out.png", "--legacy --cell-size 5")).code, 0);
    simhost::ParamSet values = Defaults();
    values.SetValue("Cell Size", 5);
    simhost::FrameOptions legacy;
    legacy.path = simhost::RenderPath::kLegacy;
    EXPECT_TRUE(ReadFile<uint16_t>(dir + "out.png") ==
                ExpectedFrame(w, h, Depth::k16, in, values, legacy));

    CliRun usage = Dotweaver(Render(dir + "in.png", dir + "x.png", "--legacy --depth 32"));
    EXPECT_EQ(usage.code, 2);
    EXPECT_TRUE(OneLine(usage.err)) << usage.err;
    WriteFile(dir + "in.exr", w, h, 4, PictureF(w, h));
    CliRun fail = Dotweaver(Render(dir + "in.exr", dir + "x.exr", "--legacy"));
    EXPECT_EQ(fail.code, 1);
    EXPECT_TRUE(OneLine(fail.err)) << fail.err;
    EXPECT_NE(fail.err.find("in.exr"), std::string::npos) << fail.err;
    EXPECT_FALSE(std::filesystem::exists(dir + "x.png"));
    EXPECT_FALSE(std::filesystem::exists(dir + "x.exr"));
}

// ------------------------------------------------------------ sequences

// Frames in.0001.png to in.0004.png of w x h, each with its own red.
void WriteSequence(const std::string &dir, int w, int h) {
    for (int f = 1; f <= 4; ++f) {
        auto pic = Picture8(w, h);
        for (size_t i = 0; i < pic.size(); i += 4) pic[i] = static_cast<uint8_t>(pic[i] * f / 4);
        char name[64];
        std::snprintf(name, sizeof name, "in.%04d.png", f);
        WriteFile(dir + name, w, h, 4, pic);
    }
}

TEST(CliRenderSequence, EveryFrameMatchesItsStillOneByOneOrSeveralAtOnce) {
    const std::string dir = TestDir();
    const int w = 30, h = 20;
    WriteSequence(dir, w, h);
    CliRun one = Dotweaver(Render(dir + "in.####.png", dir + "one.%04d.png",
                                  "--frames 1-4 --jobs 1 --cell-size 5"));
    ASSERT_EQ(one.code, 0) << one.err;
    EXPECT_TRUE(OneLine(one.err)) << one.err;  // the summary, without a terminal
    EXPECT_NE(one.err.find("rendered 4 frames"), std::string::npos) << one.err;
    CliRun many = Dotweaver(Render(dir + "in.%04d.png", dir + "many.####.png",
                                   "--frames 2-4 --jobs 3 --cell-size 5 -q"));
    ASSERT_EQ(many.code, 0) << many.err;
    EXPECT_EQ(many.err, "");
    EXPECT_FALSE(std::filesystem::exists(dir + "many.0001.png"));
    simhost::ParamSet values = Defaults();
    values.SetValue("Cell Size", 5);
    for (int f = 1; f <= 4; ++f) {
        char in[64], a[64], b[64];
        std::snprintf(in, sizeof in, "in.%04d.png", f);
        std::snprintf(a, sizeof a, "one.%04d.png", f);
        std::snprintf(b, sizeof b, "many.%04d.png", f);
        const auto frame = ReadFile<uint8_t>(dir + a);
        EXPECT_TRUE(frame == ExpectedFrame(w, h, Depth::k8, ReadFile<uint8_t>(dir + in), values)) << f;
        if (f > 1) {
            EXPECT_TRUE(frame == ReadFile<uint8_t>(dir + b)) << f;
        }
    }
}

// A re-run with --skip-existing (a farm task run again) renders only the
// frames that are not in place: a frame present as a complete picture is
// left byte for byte as it is, even when it is not what this run would
// write, and the frames it renders equal a full run's. (Files at a frame's
// name that are not complete pictures: the shared-folder suite.)
TEST(CliRenderSequence, SkipExistingRendersOnlyTheMissingFrames) {
    const std::string dir = TestDir();
    const int w = 24, h = 16;
    WriteSequence(dir, w, h);
    CliRun full = Dotweaver(Render(dir + "in.####.png", dir + "full.####.png", "--frames 1-4 --cell-size 5 -q"));
    ASSERT_EQ(full.code, 0) << full.err;
    // Frame 2 stands in place as another picture; frames 1 and 3 are there as
    // the full run wrote them; frame 4 is missing.
    for (int f : {1, 3}) {
        char a[64], b[64];
        std::snprintf(a, sizeof a, "full.%04d.png", f);
        std::snprintf(b, sizeof b, "re.%04d.png", f);
        std::filesystem::copy_file(dir + a, dir + b);
    }
    const std::string other = Slurp(dir + "in.0002.png");
    Spit(dir + "re.0002.png", other);
    CliRun re = Dotweaver(Render(dir + "in.####.png", dir + "re.####.png",
                                 "--frames 1-4 --cell-size 5 --skip-existing"));
    ASSERT_EQ(re.code, 0) << re.err;
    EXPECT_NE(re.err.find("3 already present, skipped"), std::string::npos) << re.err;
    EXPECT_EQ(Slurp(dir + "re.0002.png"), other);
    EXPECT_EQ(Slurp(dir + "re.0004.png"), Slurp(dir + "full.0004.png"));
    for (const std::string &name : FilesIn(dir)) EXPECT_FALSE(IsTemporaryName(name)) << name;

    // Everything in place: nothing to do, success.
    CliRun again = Dotweaver(Render(dir + "in.####.png", dir + "re.####.png",
                                    "--frames 1-4 --cell-size 5 --skip-existing"));
    EXPECT_EQ(again.code, 0) << again.err;
    EXPECT_NE(again.err.find("all 4 frames are already present"), std::string::npos) << again.err;
    // A still already in place is left alone too.
    CliRun still = Dotweaver(Render(dir + "in.0001.png", dir + "re.0002.png", "--skip-existing"));
    EXPECT_EQ(still.code, 0) << still.err;
    EXPECT_EQ(Slurp(dir + "re.0002.png"), other);
    // Streams have no frames in place to look for.
    CliRun stream = Dotweaver("render - " + Quote(dir + "s.####.png") +
                              " --size 4x4 --pix-fmt rgba --skip-existing");
    EXPECT_EQ(stream.code, 2) << stream.err;
    EXPECT_TRUE(OneLine(stream.err)) << stream.err;
    EXPECT_NE(stream.err.find("--skip-existing"), std::string::npos) << stream.err;
}

TEST(CliRenderSequence, FrameOfAnotherSizeStopsTheSequenceAndNamesIt) {
    const std::string dir = TestDir();
    WriteFile(dir + "s.0001.png", 16, 12, 4, Picture8(16, 12));
    WriteFile(dir + "s.0002.png", 16, 12, 4, Picture8(16, 12));
    WriteFile(dir + "s.0003.png", 17, 12, 4, Picture8(17, 12));
    CliRun r = Dotweaver(Render(dir + "s.####.png", dir + "o.####.png", "--frames 1-3 --jobs 1"));
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(OneLine(r.err)) << r.err;
    EXPECT_NE(r.err.find("s.0003.png"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("17x12"), std::string::npos) << r.err;
    // The frames finished before stay; the failed one is not written.
    EXPECT_TRUE(std::filesystem::exists(dir + "o.0001.png"));
    EXPECT_TRUE(std::filesystem::exists(dir + "o.0002.png"));
    EXPECT_FALSE(std::filesystem::exists(dir + "o.0003.png"));
    for (const std::string &name : FilesIn(dir)) EXPECT_FALSE(IsTemporaryName(name)) << name;
}

// However many frames are in flight, a sequence that fails at a frame
// writes every frame before it and none after it: frames finished after it
// never take their place (an older file there is left as it was), no
// temporary file stays, and the message names the frame and the count.
TEST(CliRenderSequence, FailureStopsAtTheFailingFrameWhateverTheFramesInFlight) {
    const std::string dir = TestDir();
    for (int f = 1; f <= 8; ++f) {
        char name[64];
        std::snprintf(name, sizeof name, "in.%04d.png", f);
        WriteFile(dir + name, 64, 40, 4, Picture8(64, 40));
    }
    Spit(dir + "in.0003.png", "not an image at all\n");
    for (int jobs : {1, 2, 4, 8}) {
        SCOPED_TRACE(jobs);
        for (int f = 1; f <= 8; ++f) {
            char name[64];
            std::snprintf(name, sizeof name, "out.%04d.png", f);
            std::filesystem::remove(dir + name);
        }
        Spit(dir + "out.0006.png", "an older frame");
        CliRun r = Dotweaver(Render(dir + "in.####.png", dir + "out.####.png",
                                    "--frames 1-8 --cell-size 5 --jobs " + std::to_string(jobs)));
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(OneLine(r.err)) << r.err;
        EXPECT_NE(r.err.find("in.0003.png"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("2 frames written"), std::string::npos) << r.err;
        EXPECT_TRUE(std::filesystem::exists(dir + "out.0001.png"));
        EXPECT_TRUE(std::filesystem::exists(dir + "out.0002.png"));
        for (int f : {3, 4, 5, 7, 8}) {
            char name[64];
            std::snprintf(name, sizeof name, "out.%04d.png", f);
            EXPECT_FALSE(std::filesystem::exists(dir + name)) << name;
        }
        EXPECT_EQ(Slurp(dir + "out.0006.png"), "an older frame");
        for (const std::string &name : FilesIn(dir)) EXPECT_FALSE(IsTemporaryName(name)) << name;
    }
}

// A frame whose header gives another size is refused on the header: a file
// whose pixels are cut short is reported by its size, not as damaged.
TEST(CliRenderSequence, FrameOfAnotherSizeIsRefusedBeforeItIsDecoded) {
    const std::string dir = TestDir();
    WriteFile(dir + "s.0001.png", 16, 12, 4, Picture8(16, 12));
    WriteFile(dir + "big.png", 300, 200, 4, Picture8(300, 200));
    const std::string big = Slurp(dir + "big.png");
    Spit(dir + "s.0002.png", big.substr(0, 200));  // the header and hardly any pixels
    std::filesystem::remove(dir + "big.png");
    CliRun r = Dotweaver(Render(dir + "s.####.png", dir + "o.####.png", "--frames 1-2 --jobs 1"));
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(OneLine(r.err)) << r.err;
    EXPECT_NE(r.err.find("s.0002.png"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("300x200"), std::string::npos) << r.err;
    EXPECT_TRUE(std::filesystem::exists(dir + "o.0001.png"));
    EXPECT_FALSE(std::filesystem::exists(dir + "o.0002.png"));
}

// ------------------------------------------------------------ bad input

// Each bad input: one line naming what is wrong, the exit code, and no
// output left behind (an existing output untouched, no temporary file).
TEST(CliRenderBadInput, EachFailureIsOneLineWithItsCodeAndLeavesNoOutput) {
    const std::string dir = TestDir();
    WriteFile(dir + "good.png", 10, 8, 4, Picture8(10, 8));
    const std::string good = Slurp(dir + "good.png");
    Spit(dir + "text.png", "this is not an image\n");
    Spit(dir + "cut.png", good.substr(0, good.size() / 2));
    Spit(dir + "bad.json", "{\"match_name\": \"Q4VX Dotweaver\", ");
    Spit(dir + "other.json", R"({"match_name": "Other Effect", "version": "1.0.0", "values": {}})");
    Spit(dir + "noid.json", R"({"match_name": "Q4VX Dotweaver", "version": "1.0.0", "values": {"99": 1}})");
    Spit(dir + "range.json", R"({"match_name": "Q4VX Dotweaver", "version": "1.0.0", "values": {"34": -101}})");
    Spit(dir + "type.json", R"({"match_name": "Q4VX Dotweaver", "version": "1.0.0", "values": {"16": "far"}})");

    struct Case {
        std::string args;
        int code;
        std::vector<std::string> says;
    };
    const std::string out = Quote(dir + "out.png");
    const std::string g = Quote(dir + "good.png");
    const std::vector<Case> cases = {
        {"render " + Quote(dir + "missing.png") + " " + out, 1, {"missing.png", "no such file"}},
        {"render " + Quote(dir + "text.png") + " " + out, 1, {"text.png"}},
        {"render " + Quote(dir + "cut.png") + " " + out, 1, {"cut.png"}},
        {"render " + g + " " + out + " --set \"Cel Size=3\"", 2, {"\"Cel Size\""}},
        {"render " + g + " " + out + " --set \"cell size=3\"", 2, {"\"cell size\"", "Cell Size"}},
        {"render " + g + " " + out + " --set Shape=Hearts", 2, {"\"Shape\"", "\"Hearts\""}},
        {"render " + g + " " + out + " --shape 11", 2, {"\"Shape\"", "1..10"}},
        {"render " + g + " " + out + " --cell-size 301", 2, {"\"Cell Size\"", "2..300"}},
        {"render " + g + " " + out + " --set \"Pre Exposure=-101\"", 2, {"\"Pre Exposure\"", "-100..100"}},
        {"render " + g + " " + out + " --set \"Offset X=2001\"", 2, {"\"Offset X\"", "-2000..2000"}},
        {"render " + g + " " + out + " --set \"End Color=1,2,256\"", 2, {"\"End Color\"", "0..255"}},
        {"render " + g + " " + out + " --set \"Cell Size=7.5\"", 2, {"\"Cell Size\"", "integer"}},
        {"render " + g + " " + out + " --invert=maybe", 2, {"\"Invert\""}},
        {"render " + g + " " + out + " --gradient-end 5", 2, {"\"Gradient End\""}},
        {"render " + g + " " + out + " --no-such-flag 1", 2, {"no-such-flag"}},
        {"render " + g + " " + out + " --preset " + Quote(dir + "bad.json"), 1, {"bad.json", "JSON"}},
        {"render " + g + " " + out + " --preset " + Quote(dir + "other.json"), 1, {"other.json", "Other Effect"}},
        {"render " + g + " " + out + " --preset " + Quote(dir + "noid.json"), 1, {"noid.json", "99"}},
        {"render " + g + " " + out + " --preset " + Quote(dir + "range.json"), 1, {"range.json", "Pre Exposure", "-100..100"}},
        {"render " + g + " " + out + " --preset " + Quote(dir + "type.json"), 1, {"type.json", "Gradient End"}},
        {"render " + g + " " + out + " --preset " + Quote(dir + "none.json"), 1, {"none.json"}},
        {"render " + g + " " + out + " --frames 1-3", 2, {"--frames"}},
        {"render " + g + " " + Quote(dir + "out.xyz"), 2, {"out.xyz"}},
        {"render " + g + " " + out + " --downsample 0", 2, {"--downsample"}},
        {"render " + g + " " + out + " --plugin " + Quote(dir + "nomodule.so"), 1, {"nomodule.so"}},
    };
    // An existing output that every failure must leave as it was.
    Spit(dir + "out.png", "previous output");
    const std::set<std::string> before = FilesIn(dir);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        CliRun r = Dotweaver(c.args);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_TRUE(OneLine(r.err)) << r.err;
        EXPECT_EQ(r.out, "");
        for (const std::string &s : c.says) EXPECT_NE(r.err.find(s), std::string::npos) << r.err;
        EXPECT_EQ(Slurp(dir + "out.png"), "previous output");
        EXPECT_EQ(FilesIn(dir), before);
    }
}

TEST(CliPreset, SaveRefusesBadValuesAndWritesNothing) {
    const std::string dir = TestDir();
    CliRun r = Dotweaver("preset save " + Quote(dir + "p.json") + " --set \"Grain=101\"");
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(OneLine(r.err)) << r.err;
    EXPECT_NE(r.err.find("\"Grain\""), std::string::npos) << r.err;
    EXPECT_TRUE(FilesIn(dir).empty());
}

TEST(CliDemo, WritesTheTestCardAndShowcasesAsPngFiles) {
    const std::string base = TestDir();
    const std::string dir = base + "demo";
    CliRun r = Dotweaver("demo " + Quote(dir));
    ASSERT_EQ(r.code, 0) << r.err;
    const std::set<std::string> files = FilesIn(dir);
    EXPECT_GE(files.size(), 5u);
    for (const std::string &name : files) {
        EXPECT_NE(r.out.find(name), std::string::npos) << name;
        FileData info;
        ReadFile<uint8_t>(dir + "/" + name, &info);
        EXPECT_EQ(info.w, 960) << name;
        EXPECT_EQ(info.h, 540) << name;
    }
    // Deterministic: a second run writes the same pictures.
    const std::string again = base + "again";
    ASSERT_EQ(Dotweaver("demo " + Quote(again)).code, 0);
    for (const std::string &name : files) {
        EXPECT_TRUE(Slurp(dir + "/" + name) == Slurp(again + "/" + name)) << name;
    }
}

}  // namespace

#endif  // DOTWEAVER_IMAGE_FILES
