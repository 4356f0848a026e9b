// Rendering frames: worlds, smart pre-render and smart render, legacy render,
// and several frames at once.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>

#include "runner/Internal.h"

namespace simhost {

using detail::CommandState;
using detail::FrameState;
using detail::HostWorld;

// ---------------------------------------------------------------- worlds

void HostWorld::Build(int width, int height, Depth d, int padding, const Image *content,
                      unsigned char fill, bool writeable) {
    depth = d;
    used_bytes = static_cast<size_t>(width) * PixelBytes(d);
    row_bytes = used_bytes + static_cast<size_t>(padding);
    buf.assign(row_bytes * (static_cast<size_t>(height) + 2), kGuardByte);
    unsigned char *data = buf.data() + row_bytes;
    for (int y = 0; y < height && used_bytes > 0; ++y) {
        unsigned char *row = data + row_bytes * static_cast<size_t>(y);
        if (content) {
            std::memcpy(row, content->Row(y), used_bytes);
        } else {
            std::memset(row, fill, used_bytes);
        }
    }
    Describe(data, width, height, writeable);
}

void HostWorld::Wrap(const WorldBuffer &m, bool writeable) {
    depth = m.depth;
    used_bytes = static_cast<size_t>(m.width) * PixelBytes(m.depth);
    row_bytes = m.row_bytes;
    Describe(m.data, m.width, m.height, writeable);
}

void HostWorld::Describe(unsigned char *data, int width, int height, bool writeable) {
    std::memset(&world, 0, sizeof(world));
    world.reserved0 = this;  // lets PF_GetPixelFormat find the depth
    world.world_flags = (depth == Depth::k16 ? PF_WorldFlag_DEEP : 0) |
                        (writeable ? PF_WorldFlag_WRITEABLE : 0);
    world.data = reinterpret_cast<PF_PixelPtr>(data);
    world.rowbytes = static_cast<A_long>(row_bytes);
    world.width = width;
    world.height = height;
    world.extent_hint = PF_LRect{0, 0, width, height};
    world.pix_aspect_ratio = PF_RationalScale{1, 1};
}

Image HostWorld::Pixels() const {
    Image img(world.width, world.height, depth);
    for (int y = 0; y < world.height && used_bytes > 0; ++y) {
        std::memcpy(img.Row(y), Data() + row_bytes * static_cast<size_t>(y), used_bytes);
    }
    return img;
}

bool HostWorld::GuardsIntact() const {
    const size_t rows = static_cast<size_t>(world.height);
    auto all_guard = [](const unsigned char *p, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            if (p[i] != kGuardByte) return false;
        }
        return true;
    };
    if (buf.size() < row_bytes * (rows + 2)) return false;  // not a built world
    if (!all_guard(buf.data(), row_bytes)) return false;
    if (!all_guard(buf.data() + row_bytes * (rows + 1), row_bytes)) return false;
    for (size_t y = 0; y < rows; ++y) {
        if (!all_guard(Data() + row_bytes * y + used_bytes, row_bytes - used_bytes)) return false;
    }
    return true;
}

// ---------------------------------------------------------------- one frame

namespace {

short BitDepth(Depth d) { return static_cast<short>(static_cast<int>(d)); }

void CheckRequest(const Image &input, const FrameOptions &o) {
    // An empty frame (0 wide or 0 high) is a valid request: hosts hand
    // such worlds over, and the effect must cope.
    if (input.width < 0 || input.height < 0) {
        throw HostError("frame size must not be negative, got " + std::to_string(input.width) +
                        "x" + std::to_string(input.height));
    }
    if (input.bytes.size() != input.RowBytes() * static_cast<size_t>(input.height)) {
        throw HostError("input image holds the wrong number of bytes for its size");
    }
    if (o.row_padding_bytes < 0 || o.row_padding_bytes % 4 != 0) {
        throw HostError("row padding must be a non-negative multiple of 4 bytes");
    }
    if (o.path == RenderPath::kLegacy && input.depth == Depth::k32) {
        throw HostError("the legacy render command renders 8 and 16 bits only");
    }
    if (o.initial_output &&
        (o.initial_output->width != input.width || o.initial_output->height != input.height ||
         o.initial_output->depth != input.depth ||
         o.initial_output->bytes.size() != input.bytes.size())) {
        throw HostError("initial output must have the input's size and depth");
    }
}

void StartCommand(CommandState &st, PF_Cmd cmd, CommandRecord &rec, FrameState &fs,
                  const FrameOptions &o) {
    st.cmd = cmd;
    st.record = &rec;
    st.faults = &o.faults;
    st.params = &fs.values;
    st.frame = &fs;
    st.log_calls = fs.log_calls;
    detail::PrepareInData(st, &o, fs.input.world.width, fs.input.world.height);
}

}  // namespace

FrameResult Host::Render(const Image &input, const FrameOptions &o) const {
    return RenderFrame(input, nullptr, o);
}

FrameResult Host::Render(Image &&input, const FrameOptions &o) const {
    return RenderFrame(input, &input, o);
}

FrameResult Host::RenderFrame(const Image &input, Image *consumed,
                              const FrameOptions &o) const {
    CheckRequest(input, o);
    FrameResult result;
    FrameState fs;
    fs.options = &o;
    fs.values = o.values ? *o.values : params_;
    fs.input.Build(input.width, input.height, input.depth, o.row_padding_bytes, &input, 0, false);
    // A consumed input is gone once its world is built.
    if (consumed) std::vector<unsigned char>().swap(consumed->bytes);
    fs.output.Build(input.width, input.height, input.depth, o.row_padding_bytes,
                    o.initial_output ? &*o.initial_output : nullptr, kOutputFillByte, true);
    if (!o.output_only) result.initial_output = fs.output.Pixels();

    RunProtocol(fs, o, result);

    result.padding_intact = fs.input.GuardsIntact() && fs.output.GuardsIntact();
    result.input_intact = consumed || o.output_only || fs.input.Pixels() == input;
    if (consumed) std::vector<unsigned char>().swap(fs.input.buf);
    result.output = fs.output.Pixels();
    return result;
}

FrameResult Host::RenderInto(const WorldBuffer &input, const WorldBuffer &output,
                             const FrameOptions &o) const {
    if (input.width < 0 || input.height < 0) {
        throw HostError("frame size must not be negative, got " + std::to_string(input.width) +
                        "x" + std::to_string(input.height));
    }
    if (output.width != input.width || output.height != input.height ||
        output.depth != input.depth) {
        throw HostError("the output world must have the input world's size and depth");
    }
    const size_t used = static_cast<size_t>(input.width) * PixelBytes(input.depth);
    const bool pixels = used > 0 && input.height > 0;
    if (pixels && (!input.data || !output.data)) throw HostError("a world without memory");
    if (pixels && (input.row_bytes < used || output.row_bytes < used ||
                   input.row_bytes > static_cast<size_t>(INT32_MAX) ||
                   output.row_bytes > static_cast<size_t>(INT32_MAX))) {
        throw HostError("world rows must hold a row of pixels (and fit the world record)");
    }
    if (o.path == RenderPath::kLegacy && input.depth == Depth::k32) {
        throw HostError("the legacy render command renders 8 and 16 bits only");
    }
    FrameResult result;
    FrameState fs;
    fs.options = &o;
    fs.values = o.values ? *o.values : params_;
    fs.log_calls = false;
    fs.input.Wrap(input, false);
    fs.output.Wrap(output, true);
    RunProtocol(fs, o, result);
    return result;
}

void Host::RunProtocol(FrameState &fs, const FrameOptions &o, FrameResult &result) const {
    const int width = fs.input.world.width, height = fs.input.world.height;
    const Depth depth = fs.input.depth;
    fs.output.pixel_format_error = o.faults.get_pixel_format;

    PF_RenderRequest &req = result.request;
    std::memset(&req, 0, sizeof(req));
    req.rect = PF_LRect{0, 0, width, height};
    req.field = 0;          // whole frame
    req.channel_mask = 0xF;  // alpha, red, green, blue
    req.preserve_rgb_of_zero_alpha = FALSE;

    if (o.path == RenderPath::kLegacy) {
        // The parameter array: position 0 holds the input layer.
        std::vector<PF_ParamDef> defs(static_cast<size_t>(fs.values.size()));
        std::vector<PF_ParamDef *> ptrs(defs.size());
        for (size_t i = 0; i < defs.size(); ++i) {
            defs[i] = fs.values[static_cast<int>(i)].value;
            ptrs[i] = &defs[i];
        }
        defs[0].u.ld = fs.input.world;
        CommandState st;
        StartCommand(st, PF_Cmd_RENDER, result.render, fs, o);
        detail::Invoke(entry_, st, PF_OutData{}, ptrs.data(), &fs.output.world, nullptr,
                       o.faults.null_out_data);
        result.render_sent = true;
        result.err = result.render.err;
    } else {
        PF_PreRenderInput pre_in{};
        pre_in.output_request = req;
        pre_in.bitdepth = BitDepth(depth);
        PF_PreRenderOutput pre_out{};
        PF_PreRenderCallbacks pre_cb{};
        pre_cb.checkout_layer = detail::CheckoutLayer;
        PF_PreRenderExtra pre_extra{&pre_in, &pre_out, &pre_cb};
        {
            CommandState st;
            StartCommand(st, PF_Cmd_SMART_PRE_RENDER, result.pre_render, fs, o);
            detail::Invoke(entry_, st, PF_OutData{}, nullptr, nullptr, &pre_extra,
                           o.faults.null_out_data);
        }
        result.pre_render_output = pre_out;
        if (result.pre_render.err) {
            // The module keeps ownership of anything it made on failure.
            result.err = result.pre_render.err;
            result.pre_render_data_left_on_failure = pre_out.pre_render_data != nullptr;
        } else {
            if (o.between_pre_render_and_render) o.between_pre_render_and_render(fs.values);
            PF_SmartRenderInput sr_in{};
            sr_in.output_request = req;
            sr_in.bitdepth = BitDepth(depth);
            sr_in.pre_render_data = o.faults.drop_pre_render_data ? nullptr : pre_out.pre_render_data;
            PF_SmartRenderCallbacks sr_cb{};
            sr_cb.checkout_layer_pixels = detail::CheckoutLayerPixels;
            sr_cb.checkin_layer_pixels = detail::CheckinLayerPixels;
            sr_cb.checkout_output = detail::CheckoutOutput;
            PF_SmartRenderExtra sr_extra{&sr_in, &sr_cb};
            {
                CommandState st;
                StartCommand(st, PF_Cmd_SMART_RENDER, result.render, fs, o);
                detail::Invoke(entry_, st, PF_OutData{}, nullptr, nullptr, &sr_extra,
                               o.faults.null_out_data);
            }
            result.render_sent = true;
            result.err = result.render.err;
            // The host owns the record now and disposes of it once.
            if (pre_out.pre_render_data) {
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

// ---------------------------------------------------------------- many frames

std::vector<FrameResult> Host::RenderConcurrently(const std::vector<FrameJob> &jobs,
                                                  int threads) const {
    for (const FrameJob &job : jobs) {
        if (!job.input) throw HostError("frame job without an input image");
    }
    std::vector<FrameResult> results(jobs.size());
    std::atomic<size_t> next{0};
    std::mutex error_mutex;
    std::exception_ptr error;
    auto work = [&] {
        for (;;) {
            size_t i = next.fetch_add(1);
            if (i >= jobs.size()) return;
            try {
                results[i] = Render(*jobs[i].input, jobs[i].options);
            } catch (...) {
                std::lock_guard<std::mutex> lock(error_mutex);
                if (!error) error = std::current_exception();
            }
        }
    };
    size_t n = static_cast<size_t>(std::max(1, threads));
    n = std::min(n, std::max<size_t>(1, jobs.size()));
    std::vector<std::thread> pool;
    for (size_t t = 1; t < n; ++t) {
        try {
            pool.emplace_back(work);
        } catch (...) {
            break;  // fewer threads: the others take the remaining frames
        }
    }
    work();
    for (std::thread &t : pool) t.join();
    if (error) std::rethrow_exception(error);
    return results;
}

}  // namespace simhost
