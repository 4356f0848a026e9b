// The checking host of the tests: the runner (tools/runner) with everything
// a test wants to see of a module: both worlds in memory of its own, with
// guard rows and padded rows, an output filled with a marker, every call
// recorded and checked afterwards that the module kept to its pixels, faults
// played on request, and many frames at once. Never linked into anything
// shipped.
//
//   simhost::Host host(path);          // load the module (throws HostError)
//   host.Start();                      // global setup + parameter setup
//   host.params().SetValue("Cell Size", 30);
//   simhost::Image in(64, 48, simhost::Depth::k8);
//   simhost::FrameResult r = host.Render(in);   // smart pre-render + smart render
//   r.err, r.output, r.pre_render.Balanced(), r.render.calls ...
//
//   simhost::FrameOptions o;           // legacy path, 16 bits, half resolution
//   o.path = simhost::RenderPath::kLegacy;
//   o.downsample_x = o.downsample_y = PF_RationalScale{1, 2};
//   o.faults.checkout_output = PF_Err_OUT_OF_MEMORY;   // or any other fault
//   host.Render(simhost::Image(64, 48, simhost::Depth::k16), o);
//
// Render builds both worlds, fills and guards them, and sends the commands
// through the runner with hooks that record every call and play the faults.
// RenderInto renders between two worlds in the caller's memory as the runner
// does, with the same faults but without any of those checks (the way the
// command renders).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "runner/Runner.h"

namespace simhost {

// What the runner has, under the names the tests use.
using runner::CallName;
using runner::Depth;
using runner::DiskId;
using runner::HostError;
using runner::HostParam;
using runner::Image;
using runner::ModuleBesideExecutable;
using runner::ParamKey;
using runner::ParamSet;
using runner::ParamTypeName;
using runner::PixelBytes;
using runner::PixelFormatOf;
using runner::Pos;
using runner::RenderPath;
using runner::WorldBuffer;
using Call = runner::Call;
using CallRecord = runner::CallRecord;

// ------------------------------------------------------------------ faults

// Refuse the n-th call (1-based, counted within one command; 0 = never).
struct Refusal {
    int n = 0;
    PF_Err err = PF_Err_OUT_OF_MEMORY;
};

// What the host is told to get wrong. Error fields are returned by that
// callback when non-zero.
struct Faults {
    Refusal add_param;       // n-th add_param of a parameter setup
    Refusal checkout_param;  // n-th checkout_param of a command
    std::set<std::string> missing_suites;  // AcquireSuite refuses these names
    PF_Err checkout_layer = PF_Err_NONE;          // pre-render's input request
    PF_Err checkout_layer_pixels = PF_Err_NONE;   // smart render's input pixels
    PF_Err checkout_output = PF_Err_NONE;         // smart render's output world
    PF_Err checkin_layer_pixels = PF_Err_NONE;    // smart render's input check-in
    PF_Err get_pixel_format = PF_Err_NONE;        // World suite PF_GetPixelFormat
    bool null_input_world = false;   // input checkout succeeds with a null world
    bool null_output_world = false;  // output checkout succeeds with a null world
    bool drop_pre_render_data = false;  // smart render gets null pre_render_data
    bool null_out_data = false;  // render commands get a null out_data
};

// ------------------------------------------------------------------ records

// One command sent to EffectMain (as the runner reports it) and everything
// the module asked of the host during it.
struct CommandRecord : runner::CommandResult {
    std::vector<CallRecord> calls;

    size_t Count(Call call) const;
    size_t CountOk(Call call) const;  // calls that returned no error

    // Resources not given back by the end of the command. A parameter is
    // given back by checking in the same record it was checked out into; a
    // suite by releasing it by name and version; input pixels by checking in
    // the checkout id (an input checkout that handed a null world owes none).
    std::vector<A_long> ParamsLeftOut() const;          // positions
    std::map<std::string, int> SuitesLeftAcquired() const;  // name -> net count
    std::vector<A_long> LayerPixelsLeftOut() const;     // checkout ids
    // Check-ins and releases of something that was not out.
    int StrayReturns() const;

    bool Balanced() const;
    std::string BalanceReport() const;  // readable, for test messages
};

// ------------------------------------------------------------------ frames

// The runner's options of a frame (path, downsampling, time, values), and
// what the checking host adds.
struct FrameOptions : runner::RenderOptions {
    // Bytes added to every row of both worlds beyond width x pixel size
    // (must be a multiple of 4). The padding, and one guard row before and
    // after each world, is filled with a guard pattern and checked after the
    // frame.
    int row_padding_bytes = 40;
    Faults faults;
    // Called on the frame's copy of the values between smart pre-render and
    // smart render (a user changing a control mid-frame).
    std::function<void(ParamSet &)> between_pre_render_and_render;
    // What the output world holds before the render; default: every byte
    // kOutputFillByte. Must have the input's size and depth.
    std::optional<Image> initial_output;
    // For a caller that wants only the rendered pixels (the dotweaver
    // command): FrameResult::initial_output stays empty and the input world
    // is not compared with the input afterwards (input_intact stays true).
    // Guards and padding are still checked.
    bool output_only = false;
};

constexpr unsigned char kOutputFillByte = 0x3C;
constexpr unsigned char kGuardByte = 0xDB;

// The runner's outcome of a frame (err, render_sent, request, the
// pre-render output and data), with the commands' call records and what the
// checking host checked.
struct FrameResult : runner::FrameOutcome {
    Image output;          // the output world's pixels after the frame
    Image initial_output;  // what the output world held before
    CommandRecord pre_render;  // smart path only
    CommandRecord render;      // smart render or legacy render
    // Guards and padding of both worlds untouched; input pixels untouched.
    bool padding_intact = true;
    bool input_intact = true;
};

struct FrameJob {
    const Image *input = nullptr;
    FrameOptions options;
};

// ------------------------------------------------------------------ host

class Host {
public:
    // Loads the module and finds EffectMain; HostError with a clear message
    // naming the path otherwise.
    explicit Host(const std::string &module_path);
    // Drives an entry point already in this process (a plug-in linked into
    // a test, or a stand-in); `name` is used in messages only.
    Host(PF_EffectMainFunc entry, const std::string &name);
    ~Host();
    Host(const Host &) = delete;
    Host &operator=(const Host &) = delete;

    const std::string &module_path() const { return runner_.module_path(); }

    // Setup commands. Each starts from `out_before` (default all zero) as the
    // out_data it hands over, and uses `faults`.
    CommandRecord GlobalSetup(const PF_OutData &out_before = PF_OutData{});
    // Collects the definitions (replacing any earlier set); on success the
    // values start at the declared defaults.
    CommandRecord ParamsSetup(const PF_OutData &out_before = PF_OutData{});
    CommandRecord About(const PF_OutData &out_before = PF_OutData{});
    // Any command with no parameters, output or extra (for codes the module
    // should ignore).
    CommandRecord Send(PF_Cmd cmd, const PF_OutData &out_before = PF_OutData{});

    // Global setup then parameter setup; HostError if either fails.
    void Start();

    // The About text as the host shows it: the carriage return becomes a
    // line break. HostError if About fails.
    std::string AboutText();

    ParamSet &params() { return runner_.params(); }
    const ParamSet &params() const { return runner_.params(); }
    const PF_OutData &global_out() const { return runner_.global_out(); }

    Faults faults;  // used by the setup commands above

    // Renders one frame; the input image's size and depth give both worlds.
    // The output has the same size and depth. Legacy renders only 8 and
    // 16 bits (HostError for 32). Safe to call from several threads at once.
    FrameResult Render(const Image &input, const FrameOptions &options = FrameOptions{}) const;
    // The same, taking the input over: it is freed as soon as the input world
    // holds its pixels, and the input world is freed before the output is
    // copied out, so a frame needs no more than its two worlds at any time.
    // input_intact is not checked (stays true).
    FrameResult Render(Image &&input, const FrameOptions &options = FrameOptions{}) const;

    // Renders one frame between two worlds in the caller's memory (same size
    // and depth, not overlapping): the smart pre-render and smart render (or
    // the legacy render) exactly as Render sends them, the same callbacks,
    // faults and pre-render data handling, but none of the test host's
    // checks: no guard rows or padding, no fill of the output, no copies in
    // or out, no call records. The output holds whatever the module wrote.
    // Of `options`, row_padding_bytes, initial_output and output_only are
    // not used. In the result, err, render_sent, request, pre_render_output
    // and the pre-render data fields mean what they mean for Render, the two
    // command records hold cmd, err and out_data only, and the images stay
    // empty. HostError for a bad request (sizes or depths that differ, a
    // null buffer for a frame with pixels, rows shorter than a row of
    // pixels, a float legacy render). Safe to call from several threads.
    FrameResult RenderInto(const WorldBuffer &input, const WorldBuffer &output,
                           const FrameOptions &options = FrameOptions{}) const;

    // Renders every job, up to `threads` at once, each on its own thread
    // with its own state; results in job order.
    std::vector<FrameResult> RenderConcurrently(const std::vector<FrameJob> &jobs,
                                                int threads) const;

    PF_EffectMainFunc entry() const { return runner_.entry(); }

    // The runner underneath (the way the command drives the module).
    runner::Host &runner() { return runner_; }
    const runner::Host &runner() const { return runner_; }

private:
    // `consumed`: the input to free once its world is built, or null.
    FrameResult RenderFrame(const Image &input, Image *consumed, const FrameOptions &o) const;

    runner::Host runner_;
};

}  // namespace simhost
