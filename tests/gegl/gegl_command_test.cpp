// The operation in the real gegl command, over a table of settings and
// picture sizes, at one and four GEGL threads and with small chunks and
// tiles: every float must equal the dotweaver command's render of the same
// picture at --depth 32.
#include <map>

#include "gegl/GeglSupport.h"
#include "plugin/ParamTable.h"

namespace {

using gegltest::Kebab;

using gegltest::Outcome;
using gegltest::Picture;
using gegltest::Quote;

// A sanitizer's runtime must be the first library of the process: the gegl
// command is not instrumented and cannot load an instrumented module.
#ifdef DOTWEAVER_SANITIZED_BUILD
#define SKIP_IF_SANITIZED()                                                                  \
    GTEST_SKIP() << "sanitizer build: the gegl command is not instrumented and cannot load " \
                    "a module built with the sanitizers; the native build runs these tests"
#else
// Expands to a statement that does nothing, so the call and its semicolon still compile where the
// tests do run.
#define SKIP_IF_SANITIZED() (void)0
#endif

// One setting, written once for both renderers. The dotweaver command gets label and text
// unchanged, while GeglArguments translates them for gegl. The label must match an entry of
// kControls exactly.
struct Control {
    std::string label;
    std::string text;  // as the command's --set takes it
};

// A picture size and the controls to set on it. Controls not listed stay at each renderer's own
// defaults, so the empty list of "defaults" compares those too. The name also becomes the
// temporary directory's name and part of the test's name, so it keeps to letters, digits and
// underscores.
struct Case {
    const char *name;
    int width, height;
    bool alpha;
    std::vector<Control> controls;
};

// GoogleTest prints a test's parameter through this operator; without it a failure would show the
// raw bytes of the struct.
std::ostream &operator<<(std::ostream &os, const Case &c) { return os << c.name; }

// 203 by 157 is no multiple of the tile sizes in kRuns, so the last column and row of tiles are
// partial: with 16x16 tiles, 203 leaves 11 and 157 leaves 13. The last three cases are smaller
// than a tile in at least one direction.
const std::vector<Case> &Cases() {
    static const std::vector<Case> cases = {
        {"defaults", 203, 157, false, {}},
        {"rgb_star2_wave", 203, 157, false,
         {{"Color Scheme", "RGB"}, {"Shape", "Star 2"}, {"Cell Size", "11"},
          {"Wave Amount", "60"}, {"Wave Scale", "25"}, {"Rotation", "-12.5"}}},
        {"cmyk", 203, 157, false,
         {{"Color Scheme", "CMYK"}, {"Cell Size", "9"}, {"Dot Scale", "130"},
          {"Contrast", "140"}, {"Offset X", "5"}, {"Offset Y", "-3"}}},
        {"hard_mix_textured", 203, 157, false,
         {{"Blend Style", "Hard Mix"}, {"Cell Size", "7"}, {"Grain", "50"},
          {"Black Wear", "40"}, {"Paper Tint", "35"}, {"Softness", "20"},
          {"Threshold", "60"}, {"Pre Exposure", "-30"}}},
        {"transparent_bg_alpha", 203, 157, true,
         {{"Transparent BG", "on"}, {"Cell Size", "8"}, {"Mix", "80"}, {"Invert", "on"}}},
        {"mixed_shapes", 203, 157, false,
         {{"Shape 1", "Heart"}, {"Shape 2", "Number"}, {"Shape 3", "Star"},
          {"Shape 4", "Hexagon"}, {"Shape 5", "Triangle"}, {"Cell Size", "12"},
          {"Offset X", "-7"}, {"Shadow Detail", "30"}, {"Highlight Detail", "20"}}},
        {"line_gradient", 203, 157, false,
         {{"Shape", "Line"}, {"Cell Size", "6"}, {"Rotation", "30"}, {"Gradient Amount", "80"},
          {"Gradient Start", "20.5,10"}, {"Gradient End", "180,140.25"},
          {"Start Color", "255,0,0"}, {"End Color", "0,64,255"}}},
        {"inks_misregistration", 203, 157, false,
         {{"Color Scheme", "CMYK"}, {"Cell Size", "9"}, {"Black Generation", "50"},
          {"Cyan Angle", "-20"}, {"Magenta Angle", "60"}, {"Yellow Angle", "10"},
          {"Black Angle", "30"}, {"Cyan Ink", "0,120,191"}, {"Magenta Ink", "255,72,176"},
          {"Yellow Ink", "255,255,255"}, {"Misregistration", "3"}}},
        {"one_pixel", 1, 1, false, {}},
        {"three_by_seven", 3, 7, true, {{"Cell Size", "2"}, {"Color Scheme", "CMYK"}}},
        {"thousand_by_three", 1000, 3, false, {{"Cell Size", "4"}, {"Shape", "Square"}}},
    };
    return cases;
}

// An unknown label is recorded as a failure, but the function must still return a reference, and
// the ASSERT macros work only in functions returning void. It hands back the first control and the
// test runs on, already marked as failed.
const ControlDef &SpecByLabel(const std::string &label) {
    for (const ControlDef &s : kControls)
        if (label == s.label) return s;
    ADD_FAILURE() << "no control " << label;
    return kControls[0];
}

// "20.5,10" gives "20.5" and "10"; an empty text gives no parts at all. Callers read the parts
// with at(), so a missing one throws and fails the test instead of reading past the end.
std::vector<std::string> Split(const std::string &text) {
    std::vector<std::string> parts;
    std::stringstream s(text);
    std::string item;
    while (std::getline(s, item, ',')) parts.push_back(item);
    return parts;
}

// The control as gegl's property=value arguments.
std::string GeglArguments(const Control &c) {
    const ControlDef &spec = SpecByLabel(c.label);
    const std::string name = Kebab(c.label);
    switch (spec.type) {
    // gegl takes a choice by its nick, which gegl_operation_test.cpp checks to be Kebab of the
    // choice's text.
    case PF_Param_POPUP: return name + "=" + Kebab(c.text);
    // Only the exact text "on" gives true; any other text gives false.
    case PF_Param_CHECKBOX: return name + "=" + (c.text == "on" ? "true" : "false");
    // One point control is two properties in GEGL: "Gradient Start" with "20.5,10" becomes
    // gradient-start-x=20.5 gradient-start-y=10.
    case PF_Param_POINT: {
        const std::vector<std::string> xy = Split(c.text);
        return name + "-x=" + xy.at(0) + " " + name + "-y=" + xy.at(1);
    }
    case PF_Param_COLOR: {
        const std::vector<std::string> rgb = Split(c.text);
        // Room for the hash sign, six digits and the terminating zero, which is enough while each
        // component is 0 to 255. "0,64,255" becomes #0040ff; the padding to two digits keeps the
        // components in place.
        char hex[8];
        std::snprintf(hex, sizeof hex, "#%02x%02x%02x", std::stoi(rgb.at(0)),
                      std::stoi(rgb.at(1)), std::stoi(rgb.at(2)));
        return name + "=" + Quote(hex);
    }
    // Numbers go over as written and without quotes, so their text must hold no spaces or shell
    // characters.
    default: return name + "=" + c.text;
    }
}

// The name only labels failures. The environment is put unquoted after "env" in the shell line, so
// one string can hold several assignments separated by spaces.
struct GeglRun {
    const char *name;
    const char *environment;
};

// GEGL's threads, its chunks (pixels per piece of work) and its tiles.
const GeglRun kRuns[] = {
    {"1 thread", "GEGL_THREADS=1"},
    {"4 threads", "GEGL_THREADS=4"},
    {"1 thread, small chunks and tiles", "GEGL_THREADS=1 GEGL_CHUNK_SIZE=256 GEGL_TILE_SIZE=16x16"},
    {"4 threads, small chunks and tiles", "GEGL_THREADS=4 GEGL_CHUNK_SIZE=512 GEGL_TILE_SIZE=32x8"},
};

class GeglCommand : public ::testing::TestWithParam<Case> {};

TEST_P(GeglCommand, RendersTheCommandsFloatsAtAnyChunkingAndThreadCount) {
    // GTEST_SKIP returns from the function it stands in, so it has to be here in the test body and
    // not in a helper.
    SKIP_IF_SANITIZED();
    const Case &c = GetParam();
    gegltest::TempDir dir(c.name);
    // Checked first, so that a missing program is reported as such and not as a failed render.
    ASSERT_EQ(gegltest::Shell("command -v gegl", dir.path()).code, 0)
        << "the gegl command is missing: bash scripts/deps.sh installs it";

    const std::string in = dir / "in.tif";
    gegltest::SaveTiff(gegltest::TestPicture(c.width, c.height, c.alpha), in);
    std::string format;
    const Picture source = gegltest::LoadPicture(in, &format);
    ASSERT_EQ(format, "R'G'B'A float") << "the input must reach both renderers as stored";

    std::string sets, props;
    for (const Control &k : c.controls) {
        // The label and text are quoted as one word, since labels such as "Cell Size" contain
        // spaces.
        sets += " --set " + Quote(k.label + "=" + k.text);
        props += " " + GeglArguments(k);
    }
    const std::string expected_path = dir / "command.tif";
    const Outcome cmd = gegltest::Shell(std::string(Quote(DOTWEAVER_CLI_PATH)) + " render " +
                                            Quote(in) + " " + Quote(expected_path) +
                                            " --depth 32 --quiet" + sets,
                                        dir.path());
    ASSERT_EQ(cmd.code, 0) << cmd.err;
    const Picture expected = gegltest::LoadPicture(expected_path, &format);
    ASSERT_EQ(format, "R'G'B'A float");
    ASSERT_EQ(expected.width, c.width);
    ASSERT_EQ(expected.height, c.height);
    // FirstDifference gives -1 for equal pictures, so here a difference is required. Without this
    // check, two renderers that both passed the input through would agree and the test would
    // succeed.
    ASSERT_NE(gegltest::FirstDifference(expected, source), -1) << "the render changed nothing";

    for (const GeglRun &run : kRuns) {
        SCOPED_TRACE(run.name);
        const std::string out = dir / "gegl.tif";
        // All four runs write to the same path. Removing the old file keeps a run that wrote
        // nothing from being compared through the previous run's picture.
        std::filesystem::remove(out);
        const Outcome g = gegltest::Shell("env GEGL_PATH=" + Quote(gegltest::GeglPath()) + " " + run.environment +
                                              " gegl " + Quote(in) + " -o " + Quote(out) +
                                              " -- " + gegltest::kOperation + props,
                                          dir.path());
        // An ASSERT leaves the whole test, so the remaining runs are skipped; after a failed
        // EXPECT the loop carries on with the next run.
        ASSERT_EQ(g.code, 0) << g.err;
        // A clean run says nothing: no warning, and no buffer left behind
        // (the gegl command reports leaked buffers on its standard output).
        EXPECT_EQ(g.err, "");
        EXPECT_EQ(g.out, "");
        const Picture got = gegltest::LoadPicture(out, &format);
        ASSERT_EQ(format, "R'G'B'A float");
        const long diff = gegltest::FirstDifference(expected, got);
        // The message is evaluated only on failure, so Describe is not called with a diff of -1.
        EXPECT_EQ(diff, -1) << gegltest::Describe(expected, got, diff);
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, GeglCommand, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case> &info) {
                             // GoogleTest requires these names to be unique and free of spaces and
                             // punctuation.
                             return std::string(info.param.name);
                         });

}  // namespace
