// The simulated host: loads an effect module and plays the host's side of the
// effect plug-in interface, so that tests and the dotweaver command can drive
// the real module through EffectMain.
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
// Render is the test host: it builds both worlds in memory of its own, with
// guard rows and padded rows, fills the output with a marker, records every
// call and checks afterwards that the module kept to its pixels. RenderInto
// sends the same commands through the same callbacks, with the same faults
// and pre-render data handling, between two worlds in the caller's memory,
// without any of those checks: that is how the dotweaver command renders.
//
// Every callback the module receives carries in_data->effect_ref, which points
// at the state of that one command; nothing mutable is shared between frames,
// so frames may render on several threads at once (RenderConcurrently). The
// basic suite's acquire and release carry no reference, so while a command
// runs the calling thread is bound to that command's state.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "hostapi/ae_effect.h"

namespace simhost {

// Failures of the host itself (module not loadable, unknown control, bad
// request); the module's own errors come back as PF_Err values instead.
class HostError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// ------------------------------------------------------------------ images

enum class Depth { k8 = 8, k16 = 16, k32 = 32 };

size_t PixelBytes(Depth depth);
PF_PixelFormat PixelFormatOf(Depth depth);

// A picture in the host's pixel layout: ARGB order, channels of the depth's
// type (8-bit 0..255, 16-bit 0..32768, 32-bit float). Rows are tightly packed
// here; the host pads them when it builds a world.
struct Image {
    int width = 0;
    int height = 0;
    Depth depth = Depth::k8;
    std::vector<unsigned char> bytes;

    Image() = default;
    Image(int width, int height, Depth depth);  // all bytes zero

    size_t RowBytes() const { return static_cast<size_t>(width) * PixelBytes(depth); }
    unsigned char *Row(int y) { return bytes.data() + RowBytes() * static_cast<size_t>(y); }
    const unsigned char *Row(int y) const {
        return bytes.data() + RowBytes() * static_cast<size_t>(y);
    }
    // Pixel accessors; the depth must match (checked, HostError otherwise).
    PF_Pixel8 &Px8(int x, int y);
    const PF_Pixel8 &Px8(int x, int y) const;
    PF_Pixel16 &Px16(int x, int y);
    const PF_Pixel16 &Px16(int x, int y) const;
    PF_PixelFloat &PxF(int x, int y);
    const PF_PixelFloat &PxF(int x, int y) const;

    bool operator==(const Image &o) const {
        return width == o.width && height == o.height && depth == o.depth && bytes == o.bytes;
    }
    bool operator!=(const Image &o) const { return !(*this == o); }
};

// Memory the caller owns, laid out as a world: `height` rows of `width`
// pixels of `depth` (ARGB), each row `row_bytes` after the one before.
struct WorldBuffer {
    unsigned char *data = nullptr;
    size_t row_bytes = 0;
    int width = 0;
    int height = 0;
    Depth depth = Depth::k8;
};

// ------------------------------------------------------------------ parameters

// Names a control by label (implicit from a string), by position or by disk id.
struct ParamKey {
    enum class By { kLabel, kPosition, kDiskId };
    By by = By::kLabel;
    A_long number = 0;
    std::string label;

    ParamKey(const char *l) : by(By::kLabel), label(l) {}
    ParamKey(const std::string &l) : by(By::kLabel), label(l) {}
    std::string Describe() const;

private:
    ParamKey(By b, A_long n) : by(b), number(n) {}
    friend ParamKey Pos(A_long position);
    friend ParamKey DiskId(A_long id);
};
inline ParamKey Pos(A_long position) { return ParamKey(ParamKey::By::kPosition, position); }
inline ParamKey DiskId(A_long id) { return ParamKey(ParamKey::By::kDiskId, id); }

// One parameter as the host holds it.
struct HostParam {
    // The definition exactly as the module added it, except that the popup
    // choice string and the checkbox name point at the host's own copies.
    PF_ParamDef declared{};
    // The current value: starts as `declared`; the value fields change.
    PF_ParamDef value{};
    // Popup choices split at "|" (1-based in the host's numbering).
    std::vector<std::string> choices;
    // Host-owned copies of the strings the definition pointed at; shared
    // (immutable) between copies of the set so the pointers stay valid.
    std::shared_ptr<const std::string> popup_names;
    std::shared_ptr<const std::string> checkbox_name;

    bool is_input_layer = false;  // position 0, supplied by the host
    std::string Label() const;    // the definition's name
    A_long DiskIdOf() const { return declared.uu.id; }
};

// The parameter set: position 0 is the input layer, then every definition in
// the order the module added it.
class ParamSet {
public:
    ParamSet();  // just the input layer

    int size() const { return static_cast<int>(params_.size()); }
    const HostParam &operator[](int position) const { return params_.at(position); }
    const std::vector<HostParam> &all() const { return params_; }

    // Position of a control, or -1 (Find) / HostError (PositionOf).
    int Find(const ParamKey &key) const;
    int PositionOf(const ParamKey &key) const;

    // Current value record of a control (mutable: any field may be set).
    PF_ParamDef &Def(const ParamKey &key);
    const PF_ParamDef &Def(const ParamKey &key) const;

    // Setters by control type; HostError on an unknown control or a type
    // that has no such value. Values are not range-checked: a host's own
    // controls refuse bad values before they get here, and tests may want
    // to hand one over anyway.
    void SetValue(const ParamKey &key, A_long v);  // slider, popup, checkbox, angle (16.16)
    void SetAngle(const ParamKey &key, double degrees);
    void SetPoint(const ParamKey &key, double x, double y);  // pixels
    void SetColor(const ParamKey &key, A_u_char r, A_u_char g, A_u_char b, A_u_char a = 255);
    A_long Value(const ParamKey &key) const;  // slider, popup, checkbox, angle (raw)

    void ResetToDefaults();

    // Used by the host while parameter setup runs.
    void ClearDefinitions();
    void Append(const PF_ParamDef &def);

private:
    std::vector<HostParam> params_;
};

// Name of a parameter type as the command and JSON show it ("slider", ...).
const char *ParamTypeName(PF_ParamType type);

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

enum class Call {
    kAddParam,
    kCheckoutParam,
    kCheckinParam,
    kAcquireSuite,
    kReleaseSuite,
    kSprintf,
    kCheckoutLayer,
    kCheckoutLayerPixels,
    kCheckinLayerPixels,
    kCheckoutOutput,
    kGetPixelFormat
};
const char *CallName(Call call);

struct CallRecord {
    Call call;
    PF_Err result = PF_Err_NONE;
    A_long index = 0;         // parameter position or add index
    A_long checkout_id = 0;   // layer checkouts and check-ins
    std::string suite;        // suite name (acquire/release)
    int32_t version = 0;      // suite version
    const void *ptr = nullptr;  // parameter record (checkout/check-in) or world
    A_long what_time = 0, time_step = 0;
    A_u_long time_scale = 0;
};

// One command sent to EffectMain and everything the module asked of the host
// during it.
struct CommandRecord {
    PF_Cmd cmd = 0;
    PF_Err err = PF_Err_NONE;
    bool exception_escaped = false;  // a C++ exception left EffectMain
    PF_OutData out_data{};           // as the module left it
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

enum class RenderPath { kSmart, kLegacy };

struct FrameOptions {
    RenderPath path = RenderPath::kSmart;
    PF_RationalScale downsample_x{1, 1};
    PF_RationalScale downsample_y{1, 1};
    // Bytes added to every row of both worlds beyond width x pixel size
    // (must be a multiple of 4). The padding, and one guard row before and
    // after each world, is filled with a guard pattern and checked after the
    // frame.
    int row_padding_bytes = 40;
    A_long current_time = 0;
    A_long time_step = 1;
    A_u_long time_scale = 24;
    Faults faults;
    // Control values of this frame; null means the host's current values.
    // The frame works on its own copy.
    const ParamSet *values = nullptr;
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

struct FrameResult {
    // Legacy: the render's result. Smart: the pre-render's if it failed,
    // otherwise the smart render's.
    PF_Err err = PF_Err_NONE;
    Image output;          // the output world's pixels after the frame
    Image initial_output;  // what the output world held before
    CommandRecord pre_render;  // smart path only
    CommandRecord render;      // smart render or legacy render
    bool render_sent = false;
    // The pre-render output record as the module left it.
    PF_PreRenderOutput pre_render_output{};
    // The request the host made (the whole frame).
    PF_RenderRequest request{};
    // Times the host called delete_pre_render_data_func (0 or 1).
    int delete_pre_render_data_calls = 0;
    // Pre-render failed but left pre_render_data set (the module must free
    // its record itself then; the host does not touch it).
    bool pre_render_data_left_on_failure = false;
    // Pre-render succeeded with data but no disposal function.
    bool pre_render_data_without_disposal = false;
    // Guards and padding of both worlds untouched; input pixels untouched.
    bool padding_intact = true;
    bool input_intact = true;
};

struct FrameJob {
    const Image *input = nullptr;
    FrameOptions options;
};

// ------------------------------------------------------------------ host

namespace detail {
struct FrameState;
}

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

    const std::string &module_path() const { return module_path_; }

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

    ParamSet &params() { return params_; }
    const ParamSet &params() const { return params_; }
    const PF_OutData &global_out() const { return global_out_; }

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

    PF_EffectMainFunc entry() const { return entry_; }

private:
    // `consumed`: the input to free once its world is built, or null.
    FrameResult RenderFrame(const Image &input, Image *consumed, const FrameOptions &o) const;
    // The protocol itself, on worlds already made (detail::FrameState).
    void RunProtocol(detail::FrameState &fs, const FrameOptions &o, FrameResult &result) const;

    std::string module_path_;
    void *module_ = nullptr;
    PF_EffectMainFunc entry_ = nullptr;
    ParamSet params_;
    PF_OutData global_out_{};
};

// Default location of the plug-in module: beside the running executable.
std::string ModuleBesideExecutable(const char *argv0);

}  // namespace simhost
