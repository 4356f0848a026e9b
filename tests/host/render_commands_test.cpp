// Smart pre-render, smart render and legacy render through the real module:
// the failure table, resource balance, the pre-render record's ownership,
// and that both render paths and every depth give the expected pixels.
#include <cstring>

#include "host/HostFixture.h"

namespace {

using simhost::Depth;
using simhost::FrameOptions;
using simhost::FrameResult;
using simhost::Image;

// Builds an input in which red follows x, green follows y and blue repeats along a diagonal, so a
// swapped channel or a shifted pixel changes the result. In the 8 and 16-bit versions alpha varies
// with x as well, to expose a renderer that drops or flattens it.
Image Ramps(int w, int h, Depth depth) {
    Image img(w, h, depth);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Red and green stay below 1 because x < w and y < h; blue does reach 1, when the
            // remainder is 16.
            const float r = (float)x / w, g = (float)y / h, b = (float)((x + 2 * y) % 17) / 16.0f;
            if (depth == Depth::k8)
                img.Px8(x, y) = PF_Pixel8{(A_u_char)(128 + x % 128), (A_u_char)(r * 255),
                                          (A_u_char)(g * 255), (A_u_char)(b * 255)};
            else if (depth == Depth::k16)
                img.Px16(x, y) = PF_Pixel16{(A_u_short)(20000 + 7 * x), (A_u_short)(r * 32768),
                                            (A_u_short)(g * 32768), (A_u_short)(b * 32768)};
            else
                img.PxF(x, y) = PF_PixelFloat{1.0f, r, g, b};
        }
    return img;
}

// One row of the failure table: a fault to inject and what must be observable after the frame.
struct FailureCase {
    const char *name;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*inject)(simhost::Faults &);
    PF_Err expected;
    // Describes pre-render alone. It is true for failures that strike later, in which case the
    // host still has to free the record.
    bool pre_render_ok;  // the host owns a record afterwards
    bool rendered;       // the output was written
};

// Numeric codes are expected back exactly as injected. Two groups need care: a null input or
// output world is no error, yet nothing may be drawn, and a failed input check-in is reported
// although the output has already been written.
const FailureCase kFailures[] = {
    {"ParamCheckoutRefused", [](simhost::Faults &f) { f.checkout_param = {7, 515}; }, 515, false,
     false},
    {"FirstParamCheckoutRefused", [](simhost::Faults &f) { f.checkout_param = {1, 4}; }, 4, false,
     false},
    {"InputRequestRefused", [](simhost::Faults &f) { f.checkout_layer = 513; }, 513, false, false},
    {"NoPreRenderData", [](simhost::Faults &f) { f.drop_pre_render_data = true; },
     PF_Err_INTERNAL_STRUCT_DAMAGED, true, false},
    {"InputPixelsRefused", [](simhost::Faults &f) { f.checkout_layer_pixels = 4; }, 4, true, false},
    {"OutputRefused", [](simhost::Faults &f) { f.checkout_output = 514; }, 514, true, false},
    {"NullInputWorld", [](simhost::Faults &f) { f.null_input_world = true; }, PF_Err_NONE, true,
     false},
    {"NullOutputWorld", [](simhost::Faults &f) { f.null_output_world = true; }, PF_Err_NONE, true,
     false},
    {"WorldSuiteMissing", [](simhost::Faults &f) { f.missing_suites.insert(kPFWorldSuite); },
     A_Err_MISSING_SUITE, true, false},
    {"WorldSuiteMissingWithoutOutData",
     [](simhost::Faults &f) {
         // Without out_data there is nowhere to put a message, but the error returned must be the
         // same as with it.
         f.missing_suites.insert(kPFWorldSuite);
         f.null_out_data = true;
     },
     A_Err_MISSING_SUITE, true, false},
    {"PixelFormatFails", [](simhost::Faults &f) { f.get_pixel_format = 515; }, 515, true, false},
    {"InputCheckinFailsAfterCleanRender", [](simhost::Faults &f) { f.checkin_layer_pixels = 513; },
     513, true, true},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FailureCase; otherwise a failing case would be printed as raw bytes.
void PrintTo(const FailureCase &c, std::ostream *os) { *os << c.name; }

class RenderFailure : public ::testing::TestWithParam<FailureCase> {};

// Runs one complete frame per table row, with a newly started module each time, and checks
// pre-render and render separately, because a resource taken in one command must not be left for
// the other to return.
TEST_P(RenderFailure, ResultAndResourceBalance) {
    const FailureCase &c = GetParam();
    auto host = hosttest::StartedModule();
    const Image input = Ramps(24, 16, Depth::k8);
    FrameOptions options;
    // Faults belong to this frame's options, so the module's start-up has already run without
    // them.
    c.inject(options.faults);
    const FrameResult r = host->Render(input, options);

    EXPECT_EQ(r.err, c.expected);
    EXPECT_FALSE(r.pre_render.exception_escaped);
    EXPECT_FALSE(r.render.exception_escaped);
    // No parameter stays checked out after any pre-render; every suite and
    // every input obtained goes back.
    EXPECT_TRUE(r.pre_render.ParamsLeftOut().empty()) << r.pre_render.BalanceReport();
    EXPECT_TRUE(r.pre_render.Balanced()) << r.pre_render.BalanceReport();
    EXPECT_TRUE(r.render.Balanced()) << r.render.BalanceReport();
    // The record is freed exactly once: by the host after a successful
    // pre-render, by the effect itself otherwise.
    EXPECT_EQ(r.delete_pre_render_data_calls, c.pre_render_ok ? 1 : 0);
    EXPECT_FALSE(r.pre_render_data_left_on_failure);
    EXPECT_EQ(r.render_sent, c.pre_render_ok);
    // Writing is detected by comparison with the buffer as it was before the frame, so a row
    // marked as rendered needs settings that visibly change those pixels.
    EXPECT_EQ(r.output != r.initial_output, c.rendered);
    EXPECT_TRUE(r.padding_intact);
    EXPECT_TRUE(r.input_intact);
}

INSTANTIATE_TEST_SUITE_P(Table, RenderFailure, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<FailureCase> &i) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names and requires them to be unique, which binds the name column
                             // of the table.
                             return std::string(i.param.name);
                         });

TEST(RenderCommands, MissingWorldSuiteShowsTheMessage) {
    auto host = hosttest::StartedModule();
    FrameOptions options;
    options.faults.missing_suites.insert(kPFWorldSuite);
    const FrameResult r = host->Render(Ramps(8, 8, Depth::k8), options);
    ASSERT_EQ(r.err, A_Err_MISSING_SUITE);
    // This flag is what makes After Effects show return_msg to the user; the text alone would go
    // unseen.
    EXPECT_TRUE(r.render.out_data.out_flags & PF_OutFlag_DISPLAY_ERROR_MESSAGE);
    EXPECT_STREQ(r.render.out_data.return_msg, "Not able to acquire AEFX Suite.");
}

TEST(RenderCommands, NoPreRenderDataAsksTheHostForNothing) {
    auto host = hosttest::StartedModule();
    FrameOptions options;
    options.faults.drop_pre_render_data = true;
    const FrameResult r = host->Render(Ramps(8, 8, Depth::k8), options);
    EXPECT_EQ(r.err, PF_Err_INTERNAL_STRUCT_DAMAGED);
    // The missing record must be noticed before any layer checkout or suite request, which leaves
    // nothing to give back.
    EXPECT_TRUE(r.render.calls.empty());
}

// The expected count comes from the control table: 52 entries less five group starts and five
// group ends makes 42.
TEST(RenderCommands, PreRenderReadsEachValueOnceAndRequestsTheWholeInput) {
    auto host = hosttest::StartedModule();
    const FrameResult r = host->Render(Ramps(30, 20, Depth::k8));
    ASSERT_EQ(r.err, PF_Err_NONE);
    // 42 value-bearing controls, no group markers and not the input layer.
    EXPECT_EQ(r.pre_render.Count(simhost::Call::kCheckoutParam), 42u);
    for (const simhost::CallRecord &call : r.pre_render.calls)
        if (call.call == simhost::Call::kCheckoutParam) {
            EXPECT_NE(call.index, 0);
            EXPECT_NE(call.index, 11);
            EXPECT_NE(call.index, 40);
            EXPECT_NE(call.index, 51);
            EXPECT_NE(call.index, 52);
        }
    // The result rectangle must equal the requested one in all four edges.
    EXPECT_EQ(std::memcmp(&r.pre_render_output.result_rect, &r.request.rect, sizeof(PF_LRect)), 0);
    EXPECT_EQ(r.render.Count(simhost::Call::kCheckinLayerPixels), 1u);
}

// Turns on features that are off by default, such as grain, wear, wave and gradient, so that
// comparing two render paths exercises more than a plain dot pattern.
void Busy(simhost::ParamSet &p) {
    p.SetValue("Shape", 8);  // Number: the digits show the hash width
    p.SetValue("Cell Size", 9);
    p.SetAngle("Rotation", 21.5);
    p.SetValue("Color Scheme", 2);
    p.SetValue("Grain", 60);
    p.SetValue("Black Wear", 40);
    p.SetValue("Wave Amount", 30);
    p.SetValue("Wave Scale", 50);
    p.SetValue("Gradient Amount", 50);
    // The default end point of 1920, 1080 lies far outside the small test image; this one brings
    // the gradient's change into view.
    p.SetPoint("Gradient End", 40, 30);
}

// Runs two colour schemes, two depths and two downsampling factors, eight combinations in all,
// through both paths and demands identical output. Float is left out because legacy render gets no
// float worlds.
TEST(RenderCommands, SmartAndLegacyGiveTheSamePixels) {
    auto host = hosttest::StartedModule();
    Busy(host->params());
    for (int scheme : {2, 3})
    for (Depth depth : {Depth::k8, Depth::k16}) {
        // Replaces the scheme chosen in Busy; the remaining settings persist in the host's
        // parameter set across all the frames.
        host->params().SetValue("Color Scheme", scheme);
        for (int down : {1, 2}) {
            FrameOptions smart, legacy;
            legacy.path = simhost::RenderPath::kLegacy;
            smart.downsample_x = smart.downsample_y = legacy.downsample_x = legacy.downsample_y =
                PF_RationalScale{1, (A_u_long)down};
            const Image input = Ramps(41, 27, depth);
            const FrameResult a = host->Render(input, smart);
            const FrameResult b = host->Render(input, legacy);
            ASSERT_EQ(a.err, PF_Err_NONE);
            ASSERT_EQ(b.err, PF_Err_NONE);
            EXPECT_TRUE(b.render.Balanced()) << b.render.BalanceReport();
            EXPECT_TRUE(a.output == b.output)
                << "scheme " << scheme << ", " << (int)depth << " bits, 1/" << down;
            // Guards against an empty success: two outputs that were both left untouched would
            // also be equal.
            EXPECT_TRUE(a.output != a.initial_output);
        }
    }
}

TEST(RenderCommands, EachDepthUsesItsOwnScale) {
    auto host = hosttest::StartedModule();
    // Bare paper everywhere: Dot Scale 0 prints no ink.
    host->params().SetValue("Dot Scale", 0);
    // White input leaves alpha as the only channel with an unusual value, so each depth's scale
    // can be read straight off the result.
    Image white8(6, 5, Depth::k8), white16(6, 5, Depth::k16), whiteF(6, 5, Depth::k32);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) {
            white8.Px8(x, y) = PF_Pixel8{200, 255, 255, 255};
            white16.Px16(x, y) = PF_Pixel16{1000, 32768, 32768, 32768};
            whiteF.PxF(x, y) = PF_PixelFloat{0.5f, 1.0f, 1.0f, 1.0f};
        }
    FrameOptions legacy;
    legacy.path = simhost::RenderPath::kLegacy;
    // The default options take the smart path, so each fixed-point depth is checked on both paths.
    for (const FrameOptions &o : {FrameOptions{}, legacy}) {
        const FrameResult r8 = host->Render(white8, o), r16 = host->Render(white16, o);
        // The bytes are in the order alpha, red, green, blue; c8 is the alpha of 200. The last
        // pixel of the last row is used, so a wrong row stride or an early stop would show.
        EXPECT_EQ(std::memcmp(&r8.output.Px8(5, 4), "\xc8\xff\xff\xff", 4), 0);
        const PF_Pixel16 p = r16.output.Px16(5, 4);
        EXPECT_EQ(p.alpha, 1000);
        EXPECT_EQ(p.red, 32768);  // 16-bit white is 32768, the deep renderer's scale
        EXPECT_EQ(p.blue, 32768);
    }
    // Only smart render hands float worlds; they take the float renderer.
    const FrameResult rf = host->Render(whiteF);
    ASSERT_EQ(rf.err, PF_Err_NONE);
    // Exact comparison is sound here, since 0.5 and 1.0 have exact float representations.
    EXPECT_EQ(rf.output.PxF(3, 3).alpha, 0.5f);
    EXPECT_EQ(rf.output.PxF(3, 3).red, 1.0f);
}

// Pre-render must capture the control values, because the host may change them before render runs.
// The unchanged frame serves as the reference.
TEST(RenderCommands, ControlsChangedAfterPreRenderDoNotAffectTheFrame) {
    auto host = hosttest::StartedModule();
    const Image input = Ramps(32, 24, Depth::k8);
    const FrameResult plain = host->Render(input);
    FrameOptions options;
    // Mix 0 alone would turn the frame into a copy of the input, so reading any of these values
    // late would be plain to see.
    options.between_pre_render_and_render = [](simhost::ParamSet &p) {
        p.SetValue("Cell Size", 5);
        p.SetValue("Mix", 0);
        p.SetValue("Color Scheme", 2);
    };
    const FrameResult changed = host->Render(input, options);
    ASSERT_EQ(changed.err, PF_Err_NONE);
    EXPECT_TRUE(changed.output == plain.output);
    // The changed values do take effect on the next frame.
    simhost::ParamSet next = host->params();
    next.SetValue("Mix", 0);
    FrameOptions later;
    // Only the address is stored, so next has to outlive the Render call.
    later.values = &next;
    EXPECT_TRUE(host->Render(input, later).output == input);
}

}  // namespace
