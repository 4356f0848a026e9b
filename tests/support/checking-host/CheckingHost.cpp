// The checking host: guarded worlds, call records and faults over the runner,
// and several frames at once.

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>

#include "support/checking-host/SimHost.h"

namespace simhost {

namespace {

// The runner's hooks of one host request: plays `faults` and, when `log`,
// records every call into the record of the command that runs.
class Checker final : public runner::Hooks {
public:
    // Keeps a reference to the faults, not a copy, so they must outlive the checker.
    Checker(const Faults &faults, bool log) : faults_(faults), log_(log) {}

    // Setup commands record into `record`; a frame's commands into the
    // pre-render and render records of `frame`.
    CommandRecord *record = nullptr;
    // When set, it takes precedence over `record` as the target of the calls.
    FrameResult *frame = nullptr;
    // Read only between pre-render and render. It stays null for setup commands, where that hook
    // then does nothing.
    const FrameOptions *options = nullptr;

    // Must run before the command's calls arrive: it restarts both counters, so a fault's position
    // counts within one command, and it picks the record that receives the calls.
    void CommandStarted(PF_Cmd cmd) override {
        add_count_ = 0;
        checkout_count_ = 0;
        // Only the smart pre-render has a record of its own; whatever other command runs for a
        // frame is logged under render.
        if (frame) current_ = cmd == PF_Cmd_SMART_PRE_RENDER ? &frame->pre_render : &frame->render;
        else current_ = record;
    }

    PF_Err Refuse(const CallRecord &call) override {
        switch (call.call) {
        case Call::kAddParam:
            // The counter goes up before the comparison, so positions start at 1 and n = 0 matches
            // no call. With n = 3, calls 1 and 2 pass, call 3 gets the error and call 4 passes
            // again. Parameter checkouts below count the same way.
            return faults_.add_param.n == ++add_count_ ? faults_.add_param.err : PF_Err_NONE;
        case Call::kCheckoutParam:
            return faults_.checkout_param.n == ++checkout_count_ ? faults_.checkout_param.err
                                                                 : PF_Err_NONE;
        case Call::kAcquireSuite:
            // The lookup uses the suite's name without its version, so a listed suite is refused
            // in every version.
            return faults_.missing_suites.count(call.suite) ? runner::kSuiteNotFound : PF_Err_NONE;
        case Call::kCheckoutLayer: return faults_.checkout_layer;
        case Call::kCheckoutLayerPixels: return faults_.checkout_layer_pixels;
        case Call::kCheckoutOutput: return faults_.checkout_output;
        // Returns such as check-ins are not refused here. The one fault on a return is applied
        // afterwards, in Answered.
        default: return PF_Err_NONE;
        }
    }

    void Answered(CallRecord &call) override {
        // Input pixels are given back even when the host then reports an error.
        if (call.call == Call::kCheckinLayerPixels && call.result == PF_Err_NONE) {
            // Changed before the call is copied into the record, so the log shows the result after
            // the fault. A call that already failed keeps its own error.
            call.result = faults_.checkin_layer_pixels;
        }
        if (log_ && current_) current_->calls.push_back(call);
    }

    bool WithholdWorld(Call call) override {
        if (call == Call::kCheckoutLayerPixels) return faults_.null_input_world;
        if (call == Call::kCheckoutOutput) return faults_.null_output_world;
        return false;
    }
    PF_Err OutputPixelFormatError() override { return faults_.get_pixel_format; }
    bool WithholdOutData() override { return faults_.null_out_data; }
    bool DropPreRenderData() override { return faults_.drop_pre_render_data; }
    // The values come by mutable reference, so the callback can change parameters after pre-render
    // has seen them and before render reads them.
    void BetweenPreRenderAndRender(ParamSet &values) override {
        if (options && options->between_pre_render_and_render) {
            options->between_pre_render_and_render(values);
        }
    }

private:
    const Faults &faults_;
    const bool log_;
    int add_count_ = 0;
    int checkout_count_ = 0;
    // Points into a result owned by the caller, which must stay in place while the runner works.
    CommandRecord *current_ = nullptr;
};

// The runner's report of a command or a frame, into the checking host's
// records (whose call records the hooks filled).
void Take(CommandRecord &record, const runner::CommandResult &r) {
    // Assigns only the base part of the record. The call list belongs to the derived part and
    // survives, though this runs after the hooks filled it.
    static_cast<runner::CommandResult &>(record) = r;
}

void Take(FrameResult &result, const runner::RenderResult &r) {
    // The base-only assignment again spares what the runner does not report, such as the initial
    // output image taken before the render.
    static_cast<runner::FrameOutcome &>(result) = r;
    Take(result.pre_render, r.pre_render);
    Take(result.render, r.render);
}

// A world in memory of its own: one guard row before and after, and rows
// padded with guard bytes.
struct GuardedWorld {
    std::vector<unsigned char> buf;
    size_t row_bytes = 0;
    // Bytes of real pixels in a row; the rest, up to row_bytes, is guard padding.
    size_t used_bytes = 0;
    int width = 0;
    int height = 0;
    Depth depth = Depth::k8;

    // `content` (or `fill` bytes when null) gives the pixels.
    void Build(int w, int h, Depth d, int padding, const Image *content, unsigned char fill) {
        width = w;
        height = h;
        depth = d;
        used_bytes = static_cast<size_t>(w) * PixelBytes(d);
        row_bytes = used_bytes + static_cast<size_t>(padding);
        // Fills everything with guard bytes first, so whatever the pixel loop does not overwrite
        // is guard. With 12 used bytes, padding 4 and height 2, a row takes 16 bytes and the
        // buffer 64: guard at 0, pixel rows at 16 and 32, guard at 48.
        buf.assign(row_bytes * (static_cast<size_t>(h) + 2), kGuardByte);
        for (int y = 0; y < h && used_bytes > 0; ++y) {
            unsigned char *row = Data() + row_bytes * static_cast<size_t>(y);
            if (content) {
                std::memcpy(row, content->Row(y), used_bytes);
            } else {
                std::memset(row, fill, used_bytes);
            }
        }
    }
    // Skips the leading guard row. The pointer holds only until buf is reassigned or swapped away.
    unsigned char *Data() { return buf.data() + row_bytes; }
    const unsigned char *Data() const { return buf.data() + row_bytes; }
    WorldBuffer Memory() { return WorldBuffer{Data(), row_bytes, width, height, depth}; }
    // Copies the used bytes of each row and leaves the padding behind, so the result can be
    // compared with an image that was never padded.
    Image Pixels() const {
        Image img(width, height, depth);
        for (int y = 0; y < height && used_bytes > 0; ++y) {
            std::memcpy(img.Row(y), Data() + row_bytes * static_cast<size_t>(y), used_bytes);
        }
        return img;
    }
    bool GuardsIntact() const {
        const size_t rows = static_cast<size_t>(height);
        auto all_guard = [](const unsigned char *p, size_t n) {
            for (size_t i = 0; i < n; ++i) {
                if (p[i] != kGuardByte) return false;
            }
            return true;
        };
        // Keeps the reads below inside the buffer, for example after its storage has been
        // released.
        if (buf.size() < row_bytes * (rows + 2)) return false;  // not a built world
        if (!all_guard(buf.data(), row_bytes)) return false;
        if (!all_guard(buf.data() + row_bytes * (rows + 1), row_bytes)) return false;
        for (size_t y = 0; y < rows; ++y) {
            // With no padding the length is 0 and the row passes; only the two outer guard rows
            // then detect stray writes.
            if (!all_guard(Data() + row_bytes * y + used_bytes, row_bytes - used_bytes)) return false;
        }
        return true;
    }
};

// Runs before a world is built, because Build trusts these sizes. The sign test comes first since
// the later casts to size_t would turn a negative height into a huge number.
void CheckRequest(const Image &input, const FrameOptions &o) {
    // An empty frame (0 wide or 0 high) is a valid request: hosts hand
    // such worlds over, and the effect must cope.
    if (input.width < 0 || input.height < 0) {
        throw HostError("frame size must not be negative, got " + std::to_string(input.width) +
                        "x" + std::to_string(input.height));
    }
    // Build copies row by row from this image, so a shorter byte vector would be read past its
    // end.
    if (input.bytes.size() != input.RowBytes() * static_cast<size_t>(input.height)) {
        throw HostError("input image holds the wrong number of bytes for its size");
    }
    if (o.row_padding_bytes < 0 || o.row_padding_bytes % 4 != 0) {
        throw HostError("row padding must be a non-negative multiple of 4 bytes");
    }
    if (o.path == RenderPath::kLegacy && input.depth == Depth::k32) {
        throw HostError("the legacy render command renders 8 and 16 bits only");
    }
    // The output world is built with the input's dimensions and copies from this image. The byte
    // count is compared with the input's, which was verified above.
    if (o.initial_output &&
        (o.initial_output->width != input.width || o.initial_output->height != input.height ||
         o.initial_output->depth != input.depth ||
         o.initial_output->bytes.size() != input.bytes.size())) {
        throw HostError("initial output must have the input's size and depth");
    }
}

}  // namespace

// ---------------------------------------------------------------- setup

Host::Host(const std::string &module_path) : runner_(module_path) {}

Host::Host(PF_EffectMainFunc entry, const std::string &name) : runner_(entry, name) {}

Host::~Host() = default;

namespace {

// A setup command sent through the runner with `faults` played and every
// call recorded; `send` sends it with the hooks it is given.
template <typename Send>
CommandRecord Recorded(const Faults &faults, Send send) {
    // The record exists before the send because the hooks append to it during the command; Take
    // adds the runner's report once the command has returned.
    CommandRecord rec;
    Checker checker(faults, true);
    checker.record = &rec;
    Take(rec, send(&checker));
    return rec;
}

}  // namespace

// Setup commands play the host's own faults, while a frame plays those in its options.
CommandRecord Host::Send(PF_Cmd cmd, const PF_OutData &out_before) {
    return Recorded(faults, [&](runner::Hooks *h) { return runner_.Send(cmd, out_before, h); });
}

CommandRecord Host::GlobalSetup(const PF_OutData &out_before) {
    return Recorded(faults, [&](runner::Hooks *h) { return runner_.GlobalSetup(out_before, h); });
}

CommandRecord Host::ParamsSetup(const PF_OutData &out_before) {
    return Recorded(faults, [&](runner::Hooks *h) { return runner_.ParamsSetup(out_before, h); });
}

CommandRecord Host::About(const PF_OutData &out_before) {
    return Recorded(faults, [&](runner::Hooks *h) { return runner_.About(out_before, h); });
}

// Faults still apply here, but with logging off and no record set the calls are not kept.
void Host::Start() {
    Checker checker(faults, false);
    runner_.Start(&checker);
}

std::string Host::AboutText() {
    Checker checker(faults, false);
    return runner_.AboutText(&checker);
}

// ---------------------------------------------------------------- one frame

FrameResult Host::Render(const Image &input, const FrameOptions &o) const {
    return RenderFrame(input, nullptr, o);
}

FrameResult Host::Render(Image &&input, const FrameOptions &o) const {
    // The same image is passed twice, as the source to read and as permission to release its
    // bytes.
    return RenderFrame(input, &input, o);
}

FrameResult Host::RenderFrame(const Image &input, Image *consumed, const FrameOptions &o) const {
    CheckRequest(input, o);
    FrameResult result;
    GuardedWorld in, out;
    in.Build(input.width, input.height, input.depth, o.row_padding_bytes, &input, 0);
    // A consumed input is gone once its world is built.
    if (consumed) std::vector<unsigned char>().swap(consumed->bytes);
    out.Build(input.width, input.height, input.depth, o.row_padding_bytes,
              o.initial_output ? &*o.initial_output : nullptr, kOutputFillByte);
    // Must be taken before the render, which writes over these pixels.
    if (!o.output_only) result.initial_output = out.Pixels();

    Checker checker(o.faults, true);
    checker.frame = &result;
    checker.options = &o;
    Take(result, runner_.RenderInto(in.Memory(), out.Memory(), o, &checker));

    // Has to come before the input buffer is released, since an emptied buffer fails the guard
    // check.
    result.padding_intact = in.GuardsIntact() && out.GuardsIntact();
    // Reported as true without a comparison when the input was consumed or only the output is
    // wanted.
    result.input_intact = consumed || o.output_only || in.Pixels() == input;
    // Releases the input world before the output image is allocated, so that the two need not be
    // held together.
    if (consumed) std::vector<unsigned char>().swap(in.buf);
    result.output = out.Pixels();
    return result;
}

// Works directly in the caller's memory, without request checks, guard bytes or call logging. Of
// the result only the runner's report is filled in.
FrameResult Host::RenderInto(const WorldBuffer &input, const WorldBuffer &output,
                             const FrameOptions &o) const {
    FrameResult result;
    Checker checker(o.faults, false);
    checker.frame = &result;
    checker.options = &o;
    Take(result, runner_.RenderInto(input, output, o, &checker));
    return result;
}

// ---------------------------------------------------------------- many frames

std::vector<FrameResult> Host::RenderConcurrently(const std::vector<FrameJob> &jobs,
                                                  int threads) const {
    // All jobs are checked before a thread starts, so a bad job throws with no work under way.
    for (const FrameJob &job : jobs) {
        if (!job.input) throw HostError("frame job without an input image");
    }
    // Sized in advance so that each worker writes its own slot without a lock, and results keep
    // the order of the jobs.
    std::vector<FrameResult> results(jobs.size());
    std::atomic<size_t> next{0};
    std::mutex error_mutex;
    std::exception_ptr error;
    auto work = [&] {
        for (;;) {
            // The atomic increment hands each index to one worker. Indexes past the end tell a
            // worker to stop.
            size_t i = next.fetch_add(1);
            if (i >= jobs.size()) return;
            // An exception leaving a thread's function would end the process, so it is caught
            // here. Only the first is kept, and the remaining frames still run.
            try {
                results[i] = Render(*jobs[i].input, jobs[i].options);
            } catch (...) {
                std::lock_guard<std::mutex> lock(error_mutex);
                if (!error) error = std::current_exception();
            }
        }
    };
    size_t n = static_cast<size_t>(std::max(1, threads));
    // Caps the workers at the number of jobs but keeps at least one: 8 threads for 3 jobs gives 3,
    // and 0 threads gives 1.
    n = std::min(n, std::max<size_t>(1, jobs.size()));
    std::vector<std::thread> pool;
    // Starts at 1 because the calling thread is itself a worker, so even with an empty pool the
    // frames get done.
    for (size_t t = 1; t < n; ++t) {
        try {
            pool.emplace_back(work);
        } catch (...) {
            break;  // fewer threads: the others take the remaining frames
        }
    }
    work();
    // The workers use locals of this function by reference, so they must all end before it returns
    // or rethrows.
    for (std::thread &t : pool) t.join();
    if (error) std::rethrow_exception(error);
    return results;
}

}  // namespace simhost
