// The simulated host's own checks, exercised with a stand-in effect whose
// behaviour each test chooses: if the host missed a leaked checkout, a write
// into row padding or an injected fault, the tests of the real module would
// pass for the wrong reason.

#include <cstring>
#include <string>

#include "host/HostFixture.h"

namespace {

using simhost::Call;
using simhost::Depth;
using simhost::FrameOptions;
using simhost::FrameResult;
using simhost::Image;

// Runs a small copy-through effect inside the simulated host and checks that the host reports what
// the effect did, good or bad. A test picks one of these misdeeds or sets a fault in the frame
// options, then builds a host around the effect, which resets the shared record and runs the setup
// commands. While commands run, the effect reads its misdeed from that record and notes the
// errors, pointers and values it was given. The test then compares those notes with the host's own
// frame result. Since the record is a single global, a new host must be built before the notes of
// the next frame are meaningful.
enum class Misdeed {
    kNone,
    kLeaveParamOut,       // pre-render: no check-in
    kCheckinTwice,        // pre-render: second check-in of the same record
    kLeaveSuiteAcquired,  // smart render: no release
    kKeepInput,           // smart render: input never checked in
    kWritePadding,        // smart render: one byte past the last pixel of row 0
    kThrow,               // any command: a C++ exception
    kLongMessage,         // about: 400 characters through sprintf
    kFailKeepingData,     // pre-render: error, but data left in the output record
};

// What the stand-in saw; reset by each test.
struct Seen {
    Misdeed misdeed = Misdeed::kNone;
    // Errors start at -1 so that a call never reached can be told from one that returned
    // PF_Err_NONE, which is 0.
    PF_Err layer_pixels_err = -1, output_err = -1, pixel_format_err = -1, checkin_err = -1;
    PF_Err checkout_layer_err = -1, checkout_param_err = -1, acquire_err = -1;
    // True once the effect has been handed a null pointer. False can also mean that the step was
    // never reached.
    bool input_null = false, output_null = false, out_data_null = false;
    void *pre_render_data_seen = nullptr;
    PF_PixelFormat format = 0;
    // Read again during smart render, so it shows a value changed after pre-render.
    A_long cell_size_in_render = 0;
    PF_RationalScale dsx{}, dsy{};
    PF_WorldFlags legacy_output_flags = 0, legacy_input_flags = 0;
    A_long legacy_input_width = 0;
    int deletes = 0;
};
// The effect is passed to the host as a plain function, so its orders and its notes travel through
// this global. It has no lock: frames that use it must run one at a time.
Seen g_seen;
// Only the address matters. It serves as the pre-render data, so the tests can recognise the same
// pointer when it comes back.
int g_data = 0;

// Counts only calls made with the pointer handed out in pre-render; a call with a different
// pointer leaves the count as it was and fails the tests that expect 1.
void DeleteData(void *data) {
    if (data == &g_data) ++g_seen.deletes;
}

// Steps through both worlds by their own rowbytes, which may differ, and copies only the pixels of
// a row, so padding stays untouched. The size comes from the output, so the input must be at least
// as wide and as high.
template <typename Pixel>
void CopyWorld(const PF_EffectWorld *in, PF_EffectWorld *out) {
    for (A_long y = 0; y < out->height; ++y) {
        const char *src = reinterpret_cast<const char *>(in->data) + y * in->rowbytes;
        char *dst = reinterpret_cast<char *>(out->data) + y * out->rowbytes;
        std::memcpy(dst, src, sizeof(Pixel) * static_cast<size_t>(out->width));
    }
}

// Formats other than the two named ones are copied as 8-bit pixels.
void Copy(PF_PixelFormat format, const PF_EffectWorld *in, PF_EffectWorld *out) {
    if (format == PF_PixelFormat_ARGB128) CopyWorld<PF_PixelFloat>(in, out);
    else if (format == PF_PixelFormat_ARGB64) CopyWorld<PF_Pixel16>(in, out);
    else CopyWorld<PF_Pixel8>(in, out);
}

const char kChoicesTemplate[] = "One|Two|Three";

// Plays the part of the module's entry point. Setup declares two controls, pre-render and smart
// render follow the checkout protocol with the chosen misdeed worked in, and legacy render just
// copies. Errors from the host are noted first and then, for some calls, returned, so a test can
// check both the fault's arrival and its effect on the frame.
PF_Err StandIn(PF_Cmd cmd, PF_InData *in, PF_OutData *out, PF_ParamDef *params[],
               PF_LayerDef *output, void *extra) {
    // Comes before the switch so that it applies to whatever command is sent.
    if (g_seen.misdeed == Misdeed::kThrow) throw std::runtime_error("escaped");
    switch (cmd) {
    case PF_Cmd_ABOUT:
        if (g_seen.misdeed == Misdeed::kLongMessage) {
            std::string text(400, 'x');
            // Asks for 400 characters although return_msg has room for 255 and a terminator;
            // cutting the text is left to the host's sprintf.
            in->utils->ansi.sprintf(out->return_msg, "%s", text.c_str());
        }
        return PF_Err_NONE;
    case PF_Cmd_PARAMS_SETUP: {
        // One record and one string buffer, reused and scribbled over as a
        // plug-in may do: the host must keep its own copies.
        char choices[sizeof(kChoicesTemplate)];
        std::memcpy(choices, kChoicesTemplate, sizeof(choices));
        PF_ParamDef def;
        std::memset(&def, 0, sizeof(def));
        def.param_type = PF_Param_SLIDER;
        std::strcpy(def.name, "Cell Size");
        def.u.sd.valid_max = def.u.sd.slider_max = 100;
        def.u.sd.value = def.u.sd.dephault = 24;
        // The ids 7 and 3 differ from the positions 1 and 2, so a lookup that mixed up id and
        // position would be noticed.
        def.uu.id = 7;
        if (PF_Err e = PF_ADD_PARAM(in, -1, &def)) return e;
        std::memset(&def, 0, sizeof(def));
        def.param_type = PF_Param_POPUP;
        std::strcpy(def.name, "Kind");
        def.u.pd.num_choices = 3;
        def.u.pd.value = def.u.pd.dephault = 2;
        def.u.pd.u.namesptr = choices;
        def.uu.id = 3;
        if (PF_Err e = PF_ADD_PARAM(in, -1, &def)) return e;
        // Overwrites the text but keeps the terminator. A host that had stored the pointer instead
        // of the characters would now read only # signs.
        std::memset(choices, '#', sizeof(choices) - 1);
        std::memset(&def, 0x55, sizeof(def));
        // Counts the input layer at position 0 as well as the two controls added above, which
        // therefore sit at 1 and 2.
        out->num_params = 3;
        return PF_Err_NONE;
    }
    case PF_Cmd_SMART_PRE_RENDER: {
        auto *x = static_cast<PF_PreRenderExtra *>(extra);
        g_seen.dsx = in->downsample_x;
        g_seen.dsy = in->downsample_y;
        PF_ParamDef p;
        // Position 1 is Cell Size. The error is noted before it decides anything, so an injected
        // refusal is visible in the record as well as in the frame's error.
        g_seen.checkout_param_err =
            PF_CHECKOUT_PARAM(in, 1, in->current_time, in->time_step, in->time_scale, &p);
        if (!g_seen.checkout_param_err && g_seen.misdeed != Misdeed::kLeaveParamOut) {
            PF_CHECKIN_PARAM(in, &p);
            if (g_seen.misdeed == Misdeed::kCheckinTwice) PF_CHECKIN_PARAM(in, &p);
        }
        if (g_seen.checkout_param_err) return g_seen.checkout_param_err;
        PF_CheckoutResult res;
        // The second 0 is the checkout id; smart render has to use the same id to fetch the pixels
        // and to check them in.
        g_seen.checkout_layer_err =
            x->cb->checkout_layer(in->effect_ref, 0, 0, &x->input->output_request,
                                  in->current_time, in->time_step, in->time_scale, &res);
        if (g_seen.checkout_layer_err) return g_seen.checkout_layer_err;
        // Passes the layer's rectangles on unchanged, so a 13 by 5 input must come back with right
        // 13 and bottom 5.
        x->output->result_rect = res.result_rect;
        x->output->max_result_rect = res.max_result_rect;
        // Set before the return below, so that kFailKeepingData really does fail with data still
        // in the output record.
        x->output->pre_render_data = &g_data;
        x->output->delete_pre_render_data_func = DeleteData;
        return g_seen.misdeed == Misdeed::kFailKeepingData ? PF_Err_OUT_OF_MEMORY : PF_Err_NONE;
    }
    case PF_Cmd_SMART_RENDER: {
        auto *x = static_cast<PF_SmartRenderExtra *>(extra);
        g_seen.pre_render_data_seen = x->input->pre_render_data;
        g_seen.out_data_null = out == nullptr;
        PF_ParamDef p;
        if (!PF_CHECKOUT_PARAM(in, 1, in->current_time, in->time_step, in->time_scale, &p)) {
            g_seen.cell_size_in_render = p.u.sd.value;
            PF_CHECKIN_PARAM(in, &p);
        }
        PF_EffectWorld *input = nullptr, *world = nullptr;
        g_seen.layer_pixels_err = x->cb->checkout_layer_pixels(in->effect_ref, 0, &input);
        g_seen.input_null = input == nullptr;
        // Nothing was checked out, so leaving here owes no check-in.
        if (g_seen.layer_pixels_err) return g_seen.layer_pixels_err;
        // This error is noted but not returned: the code goes on so that the suite and the input
        // are still given back.
        g_seen.output_err = x->cb->checkout_output(in->effect_ref, &world);
        g_seen.output_null = world == nullptr;
        const void *suite = nullptr;
        g_seen.acquire_err = in->pica_basicP->AcquireSuite(kPFWorldSuite, kPFWorldSuiteVersion2, &suite);
        if (!g_seen.acquire_err && world) {
            g_seen.pixel_format_err =
                static_cast<const PF_WorldSuite2 *>(suite)->PF_GetPixelFormat(world, &g_seen.format);
            // With a failed format query or a null input nothing is copied, and the output keeps
            // the fill the host gave it.
            if (!g_seen.pixel_format_err && input) Copy(g_seen.format, input, world);
            if (g_seen.misdeed == Misdeed::kWritePadding) {
                // The offset uses the 8-bit pixel size, so this misdeed needs an 8-bit frame that
                // has row padding. At width 4 it writes byte 16, just after the pixels at bytes 0
                // to 15.
                reinterpret_cast<unsigned char *>(world->data)[world->width * PixelBytes(Depth::k8)] = 0;
            }
        }
        if (!g_seen.acquire_err && g_seen.misdeed != Misdeed::kLeaveSuiteAcquired) {
            in->pica_basicP->ReleaseSuite(kPFWorldSuite, kPFWorldSuiteVersion2);
        }
        // A null input was never really handed over, so it is not checked in.
        if (input && g_seen.misdeed != Misdeed::kKeepInput) {
            g_seen.checkin_err = x->cb->checkin_layer_pixels(in->effect_ref, 0);
            return g_seen.checkin_err;
        }
        return PF_Err_NONE;
    }
    case PF_Cmd_RENDER:
        g_seen.legacy_input_flags = params[0]->u.ld.world_flags;
        g_seen.legacy_input_width = params[0]->u.ld.width;
        g_seen.legacy_output_flags = output->world_flags;
        // The legacy path has no format query here; the deep flag alone chooses between 16 and 8
        // bits, and float frames do not occur.
        Copy(output->world_flags & PF_WorldFlag_DEEP ? PF_PixelFormat_ARGB64 : PF_PixelFormat_ARGB32,
             &params[0]->u.ld, output);
        return PF_Err_NONE;
    default:
        return PF_Err_NONE;
    }
}

// A started host around the stand-in, with a fresh record of what it saw.
std::unique_ptr<simhost::Host> StandInHost(Misdeed misdeed = Misdeed::kNone) {
    // The reset must come before Start, because the setup commands already run the effect. That is
    // also why kThrow is set after this function returns: passed in here, it would throw during
    // setup.
    g_seen = Seen{};
    g_seen.misdeed = misdeed;
    auto host = std::make_unique<simhost::Host>(StandIn, "stand-in");
    host->Start();
    return host;
}

Image Ramp(int w, int h, Depth depth) {
    Image img(w, h, depth);
    // Fills raw bytes, not colours: 1, 8, 15 and so on, wrapping at 256, so byte 36 is 253 and
    // byte 37 is 4. Neighbouring bytes differ, which exposes a shifted or shortened copy.
    for (size_t i = 0; i < img.bytes.size(); ++i) img.bytes[i] = static_cast<unsigned char>(i * 7 + 1);
    return img;
}

TEST(HostChecks, ParameterSetupKeepsItsOwnCopies) {
    auto host = StandInHost();
    const simhost::ParamSet &set = host->params();
    ASSERT_EQ(set.size(), 3);
    EXPECT_STREQ(set[2].declared.name, "Kind");
    EXPECT_STREQ(set[2].declared.u.pd.u.namesptr, "One|Two|Three");
    EXPECT_EQ(set[2].choices, (std::vector<std::string>{"One", "Two", "Three"}));
    // Looks up the stored id 7 and expects position 1.
    EXPECT_EQ(set.PositionOf(simhost::DiskId(7)), 1);
    // Copies of the set keep valid strings after the original is gone.
    simhost::ParamSet copy;
    { simhost::ParamSet tmp = set; copy = tmp; }
    EXPECT_STREQ(copy[2].value.u.pd.u.namesptr, "One|Two|Three");
}

TEST(HostChecks, CleanFramesPassThroughEveryDepthAndPath) {
    struct Case {
        Depth depth;
        simhost::RenderPath path;
        PF_PixelFormat format;
    };
    // The 0 in the legacy rows is a filler; the format is compared only on the smart path.
    const Case cases[] = {{Depth::k8, simhost::RenderPath::kSmart, PF_PixelFormat_ARGB32},
                          {Depth::k16, simhost::RenderPath::kSmart, PF_PixelFormat_ARGB64},
                          {Depth::k32, simhost::RenderPath::kSmart, PF_PixelFormat_ARGB128},
                          {Depth::k8, simhost::RenderPath::kLegacy, 0},
                          {Depth::k16, simhost::RenderPath::kLegacy, 0}};
    for (const Case &c : cases) {
        auto host = StandInHost();
        const Image in = Ramp(13, 5, c.depth);
        FrameOptions o;
        o.path = c.path;
        // Padding makes the rows longer than their pixels, so a copy that ignored rowbytes would
        // go wrong.
        o.row_padding_bytes = 12;
        FrameResult r = host->Render(in, o);
        const std::string where = "depth " + std::to_string(static_cast<int>(c.depth));
        EXPECT_EQ(r.err, PF_Err_NONE) << where;
        EXPECT_TRUE(r.output == in) << where;
        EXPECT_TRUE(r.padding_intact) << where;
        EXPECT_TRUE(r.input_intact) << where;
        EXPECT_TRUE(r.render.Balanced()) << r.render.BalanceReport();
        if (c.path == simhost::RenderPath::kSmart) {
            EXPECT_EQ(g_seen.format, c.format) << where;
            EXPECT_EQ(g_seen.pre_render_data_seen, &g_data) << where;
            EXPECT_EQ(g_seen.deletes, 1) << where;
            EXPECT_EQ(r.delete_pre_render_data_calls, 1) << where;
            EXPECT_TRUE(r.pre_render.Balanced()) << r.pre_render.BalanceReport();
            EXPECT_EQ(r.pre_render_output.result_rect.right, 13);
            EXPECT_EQ(r.pre_render_output.result_rect.bottom, 5);
        } else {
            const bool deep = c.depth == Depth::k16;
            EXPECT_EQ((g_seen.legacy_output_flags & PF_WorldFlag_DEEP) != 0, deep) << where;
            EXPECT_EQ((g_seen.legacy_input_flags & PF_WorldFlag_DEEP) != 0, deep) << where;
            EXPECT_EQ(g_seen.legacy_input_width, 13) << where;
        }
    }
}

// A new host is built per block, which clears the notes and keeps one misdeed from colouring the
// next check.
TEST(HostChecks, MisbehaviourIsSeen) {
    {
        auto host = StandInHost(Misdeed::kLeaveParamOut);
        FrameResult r = host->Render(Ramp(4, 4, Depth::k8));
        EXPECT_EQ(r.pre_render.ParamsLeftOut(), std::vector<A_long>{1});
        EXPECT_FALSE(r.pre_render.Balanced());
    }
    {
        auto host = StandInHost(Misdeed::kCheckinTwice);
        FrameResult r = host->Render(Ramp(4, 4, Depth::k8));
        // Two check-ins against one checkout leave exactly one stray return.
        EXPECT_EQ(r.pre_render.StrayReturns(), 1);
        EXPECT_FALSE(r.pre_render.Balanced());
    }
    {
        auto host = StandInHost(Misdeed::kLeaveSuiteAcquired);
        FrameResult r = host->Render(Ramp(4, 4, Depth::k8));
        EXPECT_EQ(r.render.SuitesLeftAcquired().size(), 1u);
        EXPECT_FALSE(r.render.Balanced());
    }
    {
        auto host = StandInHost(Misdeed::kKeepInput);
        FrameResult r = host->Render(Ramp(4, 4, Depth::k8));
        EXPECT_EQ(r.render.LayerPixelsLeftOut(), std::vector<A_long>{0});
        EXPECT_FALSE(r.render.Balanced());
    }
    {
        auto host = StandInHost(Misdeed::kWritePadding);
        FrameResult r = host->Render(Ramp(4, 4, Depth::k8));
        EXPECT_FALSE(r.padding_intact);
    }
    {
        auto host = StandInHost(Misdeed::kFailKeepingData);
        FrameResult r = host->Render(Ramp(4, 4, Depth::k8));
        EXPECT_EQ(r.err, PF_Err_OUT_OF_MEMORY);
        // A failed pre-render ends the frame, so the render command must not follow.
        EXPECT_FALSE(r.render_sent);
        EXPECT_TRUE(r.pre_render_data_left_on_failure);
        EXPECT_EQ(g_seen.deletes, 0);  // the module's to free on failure
    }
    {
        auto host = StandInHost();
        // Set only now, after setup has finished without throwing.
        g_seen.misdeed = Misdeed::kThrow;
        simhost::CommandRecord r = host->Send(PF_Cmd_SEQUENCE_SETUP);
        EXPECT_TRUE(r.exception_escaped);
        EXPECT_NE(r.err, PF_Err_NONE);
    }
}

TEST(HostChecks, SprintfIsBoundedToTheReturnMessage) {
    auto host = StandInHost(Misdeed::kLongMessage);
    PF_OutData before;
    std::memset(&before, 0x11, sizeof(before));
    simhost::CommandRecord r = host->About(before);
    // 255 characters plus the terminator fill return_msg exactly.
    EXPECT_EQ(std::strlen(r.out_data.return_msg), 255u);
    EXPECT_EQ(r.out_data.out_flags2, before.out_flags2);  // the field after it
    EXPECT_EQ(r.Count(Call::kSprintf), 1u);
}

// The codes 77 to 82 are arbitrary but distinct, so a matching value proves which fault arrived.
// The notes are read only after StandInHost has cleared the earlier ones.
TEST(HostChecks, InjectedFaultsReachTheModule) {
    const Image in = Ramp(6, 3, Depth::k8);
    {
        FrameOptions o;
        // Refuses the checkout of parameter 1 with error 77.
        o.faults.checkout_param = simhost::Refusal{1, 77};
        auto host = StandInHost();
        FrameResult r = host->Render(in, o);
        EXPECT_EQ(g_seen.checkout_param_err, 77);
        EXPECT_EQ(r.err, 77);
        EXPECT_FALSE(r.render_sent);
    }
    {
        FrameOptions o;
        o.faults.checkout_layer = 78;
        auto host = StandInHost();
        EXPECT_EQ(host->Render(in, o).err, 78);
        EXPECT_EQ(g_seen.checkout_layer_err, 78);
    }
    {
        FrameOptions o;
        o.faults.checkout_layer_pixels = 79;
        auto host = StandInHost();
        FrameResult r = host->Render(in, o);
        EXPECT_EQ(r.err, 79);
        EXPECT_TRUE(g_seen.input_null);
        EXPECT_EQ(r.delete_pre_render_data_calls, 1);  // disposed of even so
        EXPECT_EQ(g_seen.deletes, 1);
    }
    {
        FrameOptions o;
        o.faults.checkout_output = 80;
        auto host = StandInHost();
        // The frame's error is not compared, because the effect notes this failure without
        // returning it.
        host->Render(in, o);
        EXPECT_EQ(g_seen.output_err, 80);
    }
    {
        FrameOptions o;
        o.faults.checkin_layer_pixels = 81;
        auto host = StandInHost();
        FrameResult r = host->Render(in, o);
        EXPECT_EQ(r.err, 81);
        EXPECT_TRUE(r.render.Balanced()) << r.render.BalanceReport();  // given back all the same
    }
    {
        FrameOptions o;
        o.faults.get_pixel_format = 82;
        auto host = StandInHost();
        FrameResult r = host->Render(in, o);
        EXPECT_EQ(g_seen.pixel_format_err, 82);
        // The failed query stopped the copy, so the output must still equal the host's fill.
        EXPECT_TRUE(r.output == r.initial_output);
    }
    {
        FrameOptions o;
        o.faults.missing_suites = {"PF World Suite"};
        auto host = StandInHost();
        host->Render(in, o);
        EXPECT_NE(g_seen.acquire_err, 0);
    }
    {
        FrameOptions o;
        o.faults.null_input_world = true;
        auto host = StandInHost();
        FrameResult r = host->Render(in, o);
        EXPECT_EQ(g_seen.layer_pixels_err, PF_Err_NONE);
        EXPECT_TRUE(g_seen.input_null);
        EXPECT_TRUE(r.render.Balanced());  // a null input owes no check-in
    }
    {
        FrameOptions o;
        o.faults.null_output_world = true;
        auto host = StandInHost();
        host->Render(in, o);
        EXPECT_EQ(g_seen.output_err, PF_Err_NONE);
        EXPECT_TRUE(g_seen.output_null);
    }
    {
        FrameOptions o;
        o.faults.null_out_data = true;
        auto host = StandInHost();
        EXPECT_EQ(host->Render(in, o).err, PF_Err_NONE);
        EXPECT_TRUE(g_seen.out_data_null);
    }
    {
        FrameOptions o;
        o.faults.drop_pre_render_data = true;
        auto host = StandInHost();
        FrameResult r = host->Render(in, o);
        EXPECT_EQ(g_seen.pre_render_data_seen, nullptr);
        EXPECT_EQ(g_seen.deletes, 1);  // the host still disposes of it
    }
}

TEST(HostChecks, FrameSettingsReachTheModuleAndStayWithTheFrame) {
    auto host = StandInHost();
    FrameOptions o;
    o.downsample_x = PF_RationalScale{1, 2};
    o.downsample_y = PF_RationalScale{1, 3};
    // Runs after pre-render has finished, so only the parameter read in smart render can see 55.
    o.between_pre_render_and_render = [](simhost::ParamSet &values) {
        values.SetValue("Cell Size", 55);
    };
    FrameResult r = host->Render(Ramp(4, 4, Depth::k8), o);
    EXPECT_EQ(r.err, PF_Err_NONE);
    EXPECT_EQ(g_seen.dsx.num, 1);
    EXPECT_EQ(g_seen.dsx.den, 2u);
    EXPECT_EQ(g_seen.dsy.den, 3u);
    // The change is on the frame's own values; the host's stay as they were.
    EXPECT_EQ(g_seen.cell_size_in_render, 55);
    EXPECT_EQ(host->params().Value("Cell Size"), 24);
}

}  // namespace
