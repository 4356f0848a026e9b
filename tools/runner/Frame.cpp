// Rendering a frame: the worlds over the caller's memory, smart pre-render
// and smart render, legacy render.

#include <cstdint>
#include <cstring>

#include "runner/Internal.h"

namespace runner {

using detail::CommandState;
using detail::FrameState;
using detail::HostWorld;

// ---------------------------------------------------------------- worlds

void HostWorld::Wrap(const WorldBuffer &m, bool writeable) {
    depth = m.depth;
    // Only the bytes that hold pixels, which may be fewer than the pitch: 100 pixels of 16-bit
    // ARGB use 800 bytes even when rows lie 1024 apart.
    used_bytes = static_cast<size_t>(m.width) * PixelBytes(m.depth);
    row_bytes = m.row_bytes;
    std::memset(&world, 0, sizeof(world));
    // The record points back at this HostWorld, so the HostWorld must stay at its address for as
    // long as the module can see the world.
    world.reserved0 = this;  // lets PF_GetPixelFormat find the depth
    // A float world gets no DEEP flag, so by its flags it looks like an 8-bit one; only the depth
    // stored above tells the two apart.
    world.world_flags = (depth == Depth::k16 ? PF_WorldFlag_DEEP : 0) |
                        (writeable ? PF_WorldFlag_WRITEABLE : 0);
    world.data = reinterpret_cast<PF_PixelPtr>(m.data);
    // For a frame with pixels RenderInto has already refused a pitch above INT32_MAX, so the
    // narrowing keeps the value.
    world.rowbytes = static_cast<A_long>(row_bytes);
    world.width = m.width;
    world.height = m.height;
    world.extent_hint = PF_LRect{0, 0, m.width, m.height};
    world.pix_aspect_ratio = PF_RationalScale{1, 1};
}

// ---------------------------------------------------------------- one frame

namespace {

// The Depth enumerators equal their bit counts, so k16 becomes 16 without a table.
short BitDepth(Depth d) { return static_cast<short>(static_cast<int>(d)); }

// Ties a fresh CommandState to the frame. The state only borrows rec, fs and hooks, so all three
// must outlive the command; the sizes in in_data come from the input world.
void StartCommand(CommandState &st, PF_Cmd cmd, CommandResult &rec, FrameState &fs,
                  const RenderOptions &o, Hooks &hooks) {
    st.cmd = cmd;
    st.result = &rec;
    st.hooks = &hooks;
    st.params = &fs.values;
    st.frame = &fs;
    detail::PrepareInData(st, &o, fs.input.world.width, fs.input.world.height);
}

// The commands of one frame on worlds already made.
void RunProtocol(PF_EffectMainFunc entry, FrameState &fs, const RenderOptions &o, Hooks &hooks,
                 RenderResult &result) {
    const int width = fs.input.world.width, height = fs.input.world.height;
    const Depth depth = fs.input.depth;
    fs.output.pixel_format_error = hooks.OutputPixelFormatError();
    // Asked once per frame, so smart pre-render and smart render get the same answer.
    const bool null_out = hooks.WithholdOutData();

    PF_RenderRequest &req = result.request;
    std::memset(&req, 0, sizeof(req));
    req.rect = PF_LRect{0, 0, width, height};
    req.field = 0;          // whole frame
    req.channel_mask = 0xF;  // alpha, red, green, blue
    req.preserve_rgb_of_zero_alpha = FALSE;

    // The legacy path is a single command that receives the parameter array and the output world
    // directly and has no extra record.
    if (o.path == RenderPath::kLegacy) {
        // The parameter array: position 0 holds the input layer.
        std::vector<PF_ParamDef> defs(static_cast<size_t>(fs.values.size()));
        // The pointers aim into defs, which has its full size before the loop and must not grow
        // afterwards. The module gets copies, so what it writes to a record does not reach
        // fs.values.
        std::vector<PF_ParamDef *> ptrs(defs.size());
        for (size_t i = 0; i < defs.size(); ++i) {
            defs[i] = fs.values[static_cast<int>(i)].value;
            ptrs[i] = &defs[i];
        }
        // This copy of the world still carries the reserved0 pointer to fs.input, so its depth can
        // be found from the copy too.
        defs[0].u.ld = fs.input.world;
        CommandState st;
        StartCommand(st, PF_Cmd_RENDER, result.render, fs, o, hooks);
        detail::Invoke(entry, st, PF_OutData{}, ptrs.data(), &fs.output.world, nullptr, null_out);
        result.render_sent = true;
        result.err = result.render.err;
    } else {
        // The smart path sends two commands that share fs. Neither gets a parameter array or an
        // output world; the module asks for layers and output through the callbacks in the extra
        // records.
        PF_PreRenderInput pre_in{};
        pre_in.output_request = req;
        pre_in.bitdepth = BitDepth(depth);
        PF_PreRenderOutput pre_out{};
        PF_PreRenderCallbacks pre_cb{};
        pre_cb.checkout_layer = detail::CheckoutLayer;
        PF_PreRenderExtra pre_extra{&pre_in, &pre_out, &pre_cb};
        {
            // The state ends with this block, so the checkouts it tracks do not mix with those of
            // the render command. pre_out is declared outside because the render needs it.
            CommandState st;
            StartCommand(st, PF_Cmd_SMART_PRE_RENDER, result.pre_render, fs, o, hooks);
            detail::Invoke(entry, st, PF_OutData{}, nullptr, nullptr, &pre_extra, null_out);
        }
        // Callers may test pre_render_data in this copy for null but must not follow it, since the
        // record may be disposed of before the frame returns.
        result.pre_render_output = pre_out;
        if (result.pre_render.err) {
            // The module keeps ownership of anything it made on failure.
            result.err = result.pre_render.err;
            result.pre_render_data_left_on_failure = pre_out.pre_render_data != nullptr;
        } else {
            // Runs on the frame's own values, so a change made here shows up in smart render but
            // not in the host's set.
            hooks.BetweenPreRenderAndRender(fs.values);
            PF_SmartRenderInput sr_in{};
            sr_in.output_request = req;
            sr_in.bitdepth = BitDepth(depth);
            // Dropping hides the pointer from the module only. Disposal below reads pre_out, so
            // the record is still released.
            sr_in.pre_render_data = hooks.DropPreRenderData() ? nullptr : pre_out.pre_render_data;
            PF_SmartRenderCallbacks sr_cb{};
            sr_cb.checkout_layer_pixels = detail::CheckoutLayerPixels;
            sr_cb.checkin_layer_pixels = detail::CheckinLayerPixels;
            sr_cb.checkout_output = detail::CheckoutOutput;
            PF_SmartRenderExtra sr_extra{&sr_in, &sr_cb};
            {
                CommandState st;
                StartCommand(st, PF_Cmd_SMART_RENDER, result.render, fs, o, hooks);
                detail::Invoke(entry, st, PF_OutData{}, nullptr, nullptr, &sr_extra, null_out);
            }
            result.render_sent = true;
            result.err = result.render.err;
            // The host owns the record now and disposes of it once.
            if (pre_out.pre_render_data) {
                // Reached even when smart render returned an error, because ownership depends only
                // on pre-render having succeeded.
                if (pre_out.delete_pre_render_data_func) {
                    pre_out.delete_pre_render_data_func(pre_out.pre_render_data);
                    result.delete_pre_render_data_calls = 1;
                } else {
                    result.pre_render_data_without_disposal = true;
                }
            }
        }
    }
}

}  // namespace

// Checks the request before the module is called, then runs the frame on local state. A bad
// request throws, while an error from the module comes back in result.err.
RenderResult Host::RenderInto(const WorldBuffer &input, const WorldBuffer &output,
                              const RenderOptions &o, Hooks *hooks) const {
    if (input.width < 0 || input.height < 0) {
        throw HostError("frame size must not be negative, got " + std::to_string(input.width) +
                        "x" + std::to_string(input.height));
    }
    if (output.width != input.width || output.height != input.height ||
        output.depth != input.depth) {
        throw HostError("the output world must have the input world's size and depth");
    }
    const size_t used = static_cast<size_t>(input.width) * PixelBytes(input.depth);
    // A frame with zero width or height has no pixels, so null buffers and any pitch are accepted
    // for it.
    const bool pixels = used > 0 && input.height > 0;
    if (pixels && (!input.data || !output.data)) throw HostError("a world without memory");
    // An 8-bit row of 100 pixels needs 400 bytes: a pitch of 399 is refused and 416 passes. The
    // upper limit is there because the world record stores the pitch as a signed 32-bit number.
    if (pixels && (input.row_bytes < used || output.row_bytes < used ||
                   input.row_bytes > static_cast<size_t>(INT32_MAX) ||
                   output.row_bytes > static_cast<size_t>(INT32_MAX))) {
        throw HostError("world rows must hold a row of pixels (and fit the world record)");
    }
    if (o.path == RenderPath::kLegacy && input.depth == Depth::k32) {
        throw HostError("the legacy render command renders 8 and 16 bits only");
    }
    RenderResult result;
    FrameState fs;
    // A copy either way, so changes made during the frame stay out of the caller's set and the
    // host's.
    fs.values = o.values ? *o.values : params_;
    fs.input.Wrap(input, false);
    fs.output.Wrap(output, true);
    RunProtocol(entry_, fs, o, detail::HooksOr(hooks), result);
    return result;
}

}  // namespace runner
