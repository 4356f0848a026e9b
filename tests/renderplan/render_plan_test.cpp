// The render verb's plan on its own: parsed arguments to what the run does,
// or the exact usage message (exit 2), with no file read or written.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dotweaver/verbs/RenderPlan.h"

namespace dwcli {
namespace {

// Starts from the RenderArgs defaults and sets IN and OUT. The optional callback runs last, so it
// can change what was set before it. An empty std::function tests false, so a row without options
// skips the call instead of throwing std::bad_function_call.
RenderArgs Args(const std::string &in, const std::string &out,
                const std::function<void(RenderArgs &)> &more = {}) {
    RenderArgs a;
    a.in = in;
    a.out = out;
    if (more) more(a);
    return a;
}

// ------------------------------------------------------------ plans

struct PlanCase {
    // Becomes the last part of the test's name, so it must be unique within its table and hold
    // only letters, digits and underscores, or GoogleTest rejects it.
    const char *name;
    RenderArgs args;
    // Handed straight to PlanRender as the answer to whether IN is an existing file. A row can
    // thus claim either state of the disk without creating anything.
    bool in_is_file;
    // Holds the row's own assertions. A row checks the fields its arguments bear on and leaves the
    // others alone.
    std::function<void(const RenderPlan &)> expect;
};

// Holds no state of its own; it only binds the row type, so that each row runs as a separate test.
class RenderPlanPaths : public ::testing::TestWithParam<PlanCase> {};

// A CliError thrown here is not caught, so GoogleTest reports an arguments set that should plan
// but is refused as a failure.
TEST_P(RenderPlanPaths, PlansTheRun) {
    const PlanCase &c = GetParam();
    const RenderPlan p = PlanRender(c.args, c.in_is_file);
    c.expect(p);
}

// The first row pins the defaults; later rows change a few arguments and check what moved away
// from them.
std::vector<PlanCase> PlanCases() {
    return {
        {"still_to_still", Args("in.png", "out.exr"), true,
         [](const RenderPlan &p) {
             // OR-ing the flags proves all of them off in one check, but a failure does not tell
             // which one was on.
             EXPECT_FALSE(p.in_stream || p.out_stream || p.ranged || p.sequence);
             EXPECT_FALSE(p.in_numbered || p.out_numbered || p.tone_spaces || p.have_fmt);
             EXPECT_EQ(p.alpha, AlphaMode::kAuto);
             // With no --quality the plan carries -1. The accepted range is 1..100, so this value
             // cannot be mistaken for a requested quality.
             EXPECT_EQ(p.choices.quality, -1);
             EXPECT_EQ(p.choices.downsample, 1);
             EXPECT_EQ(p.choices.compression, "");
         }},
        {"pattern_on_disk_to_pattern", Args("shot.####.png", "out.%04d.tif"), false,
         [](const RenderPlan &p) {
             // With IN not an existing file, a number field on both sides is enough for a
             // sequence. The range flag stays off because --frames was not given.
             EXPECT_TRUE(p.in_numbered && p.out_numbered && p.sequence);
             EXPECT_FALSE(p.ranged);
             EXPECT_EQ(p.in_pattern.prefix, "shot.");
             EXPECT_EQ(p.in_pattern.suffix, ".png");
             // The width is the number of # signs: shot.####.png splits into the prefix "shot.",
             // width 4 and the suffix ".png".
             EXPECT_EQ(p.in_pattern.width, 4);
             // The printf spelling works like the # spelling: %04d pads frame 7 to four digits,
             // giving 0007.
             EXPECT_EQ(FramePath(p.out_pattern, 7), "out.0007.tif");
         }},
        {"file_named_like_a_pattern_is_a_picture", Args("odd.#.png", "out.png"), true,
         [](const RenderPlan &p) {
             // The existing file wins over the # in its name. With false for in_is_file the same
             // name would be open to being read as a pattern, as in the row above.
             EXPECT_FALSE(p.in_numbered || p.out_numbered || p.sequence);
         }},
        {"frames_range", Args("a.####.exr", "b.####.exr", [](RenderArgs &a) { a.frames = "10-19"; }),
         false,
         [](const RenderPlan &p) {
             EXPECT_TRUE(p.ranged && p.sequence && p.in_numbered && p.out_numbered);
             EXPECT_EQ(p.range.first, 10);
             EXPECT_EQ(p.range.last, 19);
             // Both ends belong to the range, so 10-19 counts 19 - 10 + 1 = 10 frames.
             EXPECT_EQ(p.range.Count(), 10);
         }},
        {"stream_to_stream",
         Args("-", "-", [](RenderArgs &a) { a.size = "64x48", a.pix_fmt = "rgba64le"; }), false,
         [](const RenderPlan &p) {
             EXPECT_TRUE(p.in_stream && p.out_stream && p.have_fmt);
             // Raw frames on both sides do not make a sequence in the plan's sense; the flag needs
             // numbered files, as the stream_to_pattern row shows.
             EXPECT_FALSE(p.sequence);
             EXPECT_EQ(p.fmt, PixFmt::kRgba64le);
             // Width comes first in --size, so 64x48 must give 64 here and 48 for the height.
             // Unequal sides make a swap visible.
             EXPECT_EQ(p.width, 64);
             EXPECT_EQ(p.height, 48);
         }},
        {"stream_to_pattern",
         Args("-", "f.%03d.png", [](RenderArgs &a) { a.size = "8x8", a.pix_fmt = "rgbaf32le"; }),
         false,
         [](const RenderPlan &p) {
             // A numbered OUT alone turns a raw input stream into a sequence, though IN has no
             // number field.
             EXPECT_TRUE(p.in_stream && p.out_numbered && p.sequence);
             EXPECT_EQ(p.fmt, PixFmt::kRgbaf32le);
         }},
        {"still_to_stream_with_pix_fmt", Args("in.png", "-", [](RenderArgs &a) { a.pix_fmt = "rgba"; }),
         true,
         [](const RenderPlan &p) {
             // A pixel format is accepted with a picture as IN because OUT is raw; with files on
             // both sides it is a usage error.
             EXPECT_TRUE(p.out_stream && p.have_fmt);
             EXPECT_FALSE(p.in_stream || p.sequence);
             EXPECT_EQ(p.fmt, PixFmt::kRgba);
         }},
        {"file_choices", Args("in.exr", "out.jpg", [](RenderArgs &a) {
             // Comma operators put three assignments into one statement; each sets its own field,
             // and their order does not matter.
             a.quality = 80, a.alpha = "premultiplied", a.downsample = 4;
         }),
         true,
         [](const RenderPlan &p) {
             EXPECT_EQ(p.choices.quality, 80);
             EXPECT_EQ(p.choices.alpha, AlphaMode::kPremultiplied);
             // One --alpha value must reach two places, the plan itself and the file choices.
             // Checking both catches a change that updates only one.
             EXPECT_EQ(p.alpha, AlphaMode::kPremultiplied);
             EXPECT_EQ(p.choices.downsample, 4);
         }},
        {"compression_and_tone", Args("in.exr", "out.exr", [](RenderArgs &a) {
             a.compression = "dwaa:45", a.tone.tone = "sRGB";
         }),
         true,
         [](const RenderPlan &p) {
             // The text is carried whole, including the part after the colon, and is not split in
             // the plan.
             EXPECT_EQ(p.choices.compression, "dwaa:45");
             // Naming a tone space is what turns this flag on; the first row shows it off without
             // one.
             EXPECT_TRUE(p.tone_spaces);
         }},
        {"skip_existing_on_files",
         Args("s.####.png", "o.####.png", [](RenderArgs &a) { a.skip_existing = true; }), false,
         [](const RenderPlan &p) { EXPECT_TRUE(p.sequence && p.out_numbered); }},
    };
}

// The generator takes each row's name, which gives full names such as
// Paths/RenderPlanPaths.PlansTheRun/still_to_still for use in a test filter.
INSTANTIATE_TEST_SUITE_P(Paths, RenderPlanPaths, ::testing::ValuesIn(PlanCases()),
                         [](const ::testing::TestParamInfo<PlanCase> &i) { return i.param.name; });

// ------------------------------------------------------------ usage errors

struct UsageCase {
    const char *name;
    RenderArgs args;
    bool in_is_file;
    // The whole expected text, with the argument values filled in. It is compared exactly, so any
    // rewording of a message must be made here too.
    const char *message;
};

class RenderPlanUsage : public ::testing::TestWithParam<UsageCase> {};

// The returned plan is dropped, since only the exception matters. An exception of another type
// passes the handler and GoogleTest reports it as a failure.
TEST_P(RenderPlanUsage, RefusesWithTheMessage) {
    const UsageCase &c = GetParam();
    try {
        PlanRender(c.args, c.in_is_file);
        // Reached only when nothing was thrown. Without this line a wrongly accepted request would
        // pass the test silently.
        FAIL() << "planned, expected: " << c.message;
    } catch (const CliError &e) {
        EXPECT_EQ(e.code(), kExitUsage);
        // Wrapping one side in std::string compares the characters; two plain char pointers would
        // be compared by address.
        EXPECT_EQ(std::string(e.what()), c.message);
    }
}

// Rows give the other options a request needs, so that the intended rule is the one that fires:
// bad_size still passes a valid --pix-fmt. Limits are tested just outside, as with 0 and 257 for a
// factor of 1..256. For a numbered OUT the format is checked on the first frame's name, so frames
// 3-4 of o.####.nothing report o.0003.nothing.
std::vector<UsageCase> UsageCases() {
    return {
        {"frames_without_in_field", Args("in.png", "o.####.png", [](RenderArgs &a) { a.frames = "1-3"; }),
         true, "in.png: --frames needs a frame-number field in IN (shot.####.png or shot.%04d.png)"},
        {"frames_without_out_field",
         Args("s.####.png", "o.png", [](RenderArgs &a) { a.frames = "1-3"; }), false,
         "o.png: --frames needs a frame-number field in OUT (out.####.png or out.%04d.png)"},
        {"bad_frames", Args("s.####.png", "o.####.png", [](RenderArgs &a) { a.frames = "5-2"; }),
         false,
         "--frames 5-2: expected FIRST-LAST, two frame numbers from 0 up, FIRST not after LAST"},
        {"sequence_into_one_file", Args("s.####.png", "o.png"), false,
         "o.png: IN is a numbered sequence; OUT needs a frame-number field (out.####.png or "
         "out.%04d.png) or - for raw frames"},
        {"picture_into_pattern", Args("in.png", "o.####.png"), true,
         "o.####.png: OUT is a frame-number pattern, but IN in.png is a single picture (name a "
         "numbered sequence as IN, or a plain file name as OUT)"},
        {"stream_into_one_file", Args("-", "o.png", [](RenderArgs &a) { a.size = "8x8", a.pix_fmt = "rgba"; }),
         false, "reading frames from standard input needs OUT - or a frame-number pattern"},
        {"stream_without_size", Args("-", "-", [](RenderArgs &a) { a.pix_fmt = "rgba"; }), false,
         "IN - (raw frames on standard input) needs --size WxH and --pix-fmt "
         "rgba|rgba64le|rgbaf32le"},
        {"bad_size", Args("-", "-", [](RenderArgs &a) { a.size = "8by8", a.pix_fmt = "rgba"; }),
         false, "--size 8by8: expected WIDTHxHEIGHT, each 1..65536, at most 2^28 pixels"},
        {"size_for_a_file", Args("in.png", "out.png", [](RenderArgs &a) { a.size = "8x8"; }), true,
         "--size is for raw frames on standard input (IN -)"},
        {"pix_fmt_for_files", Args("in.png", "out.png", [](RenderArgs &a) { a.pix_fmt = "rgba"; }),
         true, "--pix-fmt is for raw frames (IN - or OUT -)"},
        {"legacy_float", Args("in.png", "out.png", [](RenderArgs &a) { a.legacy = true, a.depth = 32; }),
         true,
         "--legacy renders 8 and 16 bits only; the legacy render command never renders float "
         "(drop --depth 32)"},
        {"bad_alpha", Args("in.png", "out.png", [](RenderArgs &a) { a.alpha = "some"; }), true,
         "--alpha some: expected auto, straight or premultiplied"},
        {"downsample_zero", Args("in.png", "out.png", [](RenderArgs &a) { a.downsample = 0; }), true,
         "--downsample 0: expected a factor 1..256"},
        {"downsample_too_big", Args("in.png", "out.png", [](RenderArgs &a) { a.downsample = 257; }),
         true, "--downsample 257: expected a factor 1..256"},
        {"unknown_output_format", Args("in.png", "out.nothing"), true,
         "out.nothing: no image format is known for this file name"},
        {"unknown_format_checked_by_first_frame",
         Args("s.####.png", "o.####.nothing", [](RenderArgs &a) { a.frames = "3-4"; }), false,
         "o.0003.nothing: no image format is known for this file name"},
        {"quality_out_of_range", Args("in.png", "out.jpg", [](RenderArgs &a) { a.quality = 0; }),
         true, "--quality 0: expected 1..100"},
        {"quality_for_stream", Args("in.png", "-", [](RenderArgs &a) { a.quality = 50; }), true,
         "--quality is for image files (OUT is raw frames)"},
        {"compression_for_stream", Args("in.png", "-", [](RenderArgs &a) { a.compression = "zip"; }),
         true, "--compression is for image files (OUT is raw frames)"},
        {"quality_for_lossless", Args("in.png", "out.png", [](RenderArgs &a) { a.quality = 50; }),
         true,
         "--quality 50: out.png is a png file, which is lossless (--quality is for jpeg, webp and "
         "heif files)"},
        {"file_space_alone", Args("in.png", "out.png", [](RenderArgs &a) { a.tone.file = "linear"; }),
         true, "--file-space goes with --tone-space (the space the effect sees)"},
        {"color_config_alone",
         Args("in.png", "out.png", [](RenderArgs &a) { a.tone.config = "c.ocio"; }), true,
         "--color-config goes with --tone-space (the space the effect sees)"},
        {"tone_for_stream", Args("in.png", "-", [](RenderArgs &a) { a.tone.tone = "sRGB"; }), true,
         "--tone-space is for image files (IN and OUT), not raw frames"},
        {"skip_existing_for_stream_out",
         Args("in.png", "-", [](RenderArgs &a) { a.skip_existing = true; }), true,
         "--skip-existing is for image files (OUT is raw frames)"},
        {"skip_existing_for_stream_in", Args("-", "o.####.png", [](RenderArgs &a) {
             // Size and pixel format are supplied because IN - needs both; otherwise their absence
             // could be reported instead of the --skip-existing conflict.
             a.skip_existing = true, a.size = "8x8", a.pix_fmt = "rgba";
         }),
         false, "--skip-existing is for image files (IN is raw frames)"},
    };
}

INSTANTIATE_TEST_SUITE_P(Errors, RenderPlanUsage, ::testing::ValuesIn(UsageCases()),
                         [](const ::testing::TestParamInfo<UsageCase> &i) { return i.param.name; });

}  // namespace
}  // namespace dwcli
