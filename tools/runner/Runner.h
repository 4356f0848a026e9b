// The runner: loads an effect module and plays the host's side of the effect
// plug-in interface, so that the dotweaver command (and any other tool) can
// drive the real module through EffectMain.
//
//   runner::Host host(path);            // load the module (throws HostError)
//   host.Start();                       // global setup + parameter setup
//   host.params().SetValue("Cell Size", 30);
//   runner::WorldBuffer in{...}, out{...};   // the caller's memory
//   runner::RenderResult r = host.RenderInto(in, out);  // smart pre-render + smart render
//
// The runner renders between two worlds in the caller's memory and checks
// nothing the module does beyond what a host answers: no guard rows, no fill
// of the output, no copies, no call records, no faults. A caller that wants
// to see or change the host's answers (the checking host of the tests,
// tests/support/checking-host) passes Hooks.
//
// Every callback the module receives carries in_data->effect_ref, which points
// at the state of that one command; nothing mutable is shared between frames,
// so frames may render on several threads at once. The basic suite's acquire
// and release carry no reference, so while a command runs the calling thread
// is bound to that command's state.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "hostapi/ae_effect.h"

namespace runner {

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

// ------------------------------------------------------------------ calls

// The host's callbacks, by name.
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


// One callback as the host answered it.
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

// Basic-suite error code for a suite the host does not have ('S!Fd').
constexpr SPErr kSuiteNotFound = 0x53214664;

// What a caller adds to the host's answers, one command at a time. The
// runner asks these at the points below; the defaults change nothing. The
// command passes none; the checking host of the tests records every call and
// plays its faults through them.
class Hooks {
public:
    virtual ~Hooks() = default;
    // A command starts (setup, pre-render, render).
    virtual void CommandStarted(PF_Cmd cmd) { (void)cmd; }
    // Before the host answers `call` (after the checks of its arguments for
    // suites and the pixel format): a non-zero error is handed back instead,
    // and the call does nothing.
    virtual PF_Err Refuse(const CallRecord &call) {
        (void)call;
        return PF_Err_NONE;
    }
    // After the host answered `call`; call.result is what the module gets
    // back and may be replaced.
    virtual void Answered(CallRecord &call) { (void)call; }
    // A world checkout (input pixels or output) that succeeded hands out a
    // null world instead.
    virtual bool WithholdWorld(Call call) {
        (void)call;
        return false;
    }
    // The error PF_GetPixelFormat answers for the output world.
    virtual PF_Err OutputPixelFormatError() { return PF_Err_NONE; }
    // Render commands get a null out_data.
    virtual bool WithholdOutData() { return false; }
    // Smart render gets a null pre_render_data.
    virtual bool DropPreRenderData() { return false; }
    // Between smart pre-render and smart render, on the frame's values.
    virtual void BetweenPreRenderAndRender(ParamSet &values) { (void)values; }
};

// ------------------------------------------------------------------ frames

// One command sent to EffectMain.
struct CommandResult {
    PF_Cmd cmd = 0;
    PF_Err err = PF_Err_NONE;
    bool exception_escaped = false;  // a C++ exception left EffectMain
    PF_OutData out_data{};           // as the module left it
};

enum class RenderPath { kSmart, kLegacy };

struct RenderOptions {
    RenderPath path = RenderPath::kSmart;
    PF_RationalScale downsample_x{1, 1};
    PF_RationalScale downsample_y{1, 1};
    A_long current_time = 0;
    A_long time_step = 1;
    A_u_long time_scale = 24;
    // Control values of this frame; null means the host's current values.
    // The frame works on its own copy.
    const ParamSet *values = nullptr;
};

// What the host saw of one frame apart from its commands (the checking host
// of the tests keeps the same beside its own records of the commands).
struct FrameOutcome {
    // Legacy: the render's result. Smart: the pre-render's if it failed,
    // otherwise the smart render's.
    PF_Err err = PF_Err_NONE;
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
};

// One frame: its outcome and its two commands.
struct RenderResult : FrameOutcome {
    CommandResult pre_render;  // smart path only
    CommandResult render;      // smart render or legacy render
};

// ------------------------------------------------------------------ host

class Host {
public:
    // Loads the module and finds EffectMain; HostError with a clear message
    // naming the path otherwise.
    explicit Host(const std::string &module_path);
    // Drives an entry point already in this process; `name` is used in
    // messages only.
    Host(PF_EffectMainFunc entry, const std::string &name);
    ~Host();
    Host(const Host &) = delete;
    Host &operator=(const Host &) = delete;

    const std::string &module_path() const { return module_path_; }

    // Setup commands. Each starts from `out_before` (default all zero) as the
    // out_data it hands over.
    CommandResult GlobalSetup(const PF_OutData &out_before = PF_OutData{}, Hooks *hooks = nullptr);
    // Collects the definitions (replacing any earlier set); on success the
    // values start at the declared defaults.
    CommandResult ParamsSetup(const PF_OutData &out_before = PF_OutData{}, Hooks *hooks = nullptr);
    CommandResult About(const PF_OutData &out_before = PF_OutData{}, Hooks *hooks = nullptr);
    // Any command with no parameters, output or extra.
    CommandResult Send(PF_Cmd cmd, const PF_OutData &out_before = PF_OutData{},
                       Hooks *hooks = nullptr);

    // Global setup then parameter setup; HostError if either fails.
    void Start(Hooks *hooks = nullptr);

    // The About text as the host shows it: the carriage return becomes a
    // line break. HostError if About fails.
    std::string AboutText(Hooks *hooks = nullptr);

    ParamSet &params() { return params_; }
    const ParamSet &params() const { return params_; }
    const PF_OutData &global_out() const { return global_out_; }

    // Renders one frame between two worlds in the caller's memory (same size
    // and depth, not overlapping): the smart pre-render and smart render, or
    // the legacy render. The output holds whatever the module wrote.
    // HostError for a bad request (sizes or depths that differ, a null
    // buffer for a frame with pixels, rows shorter than a row of pixels, a
    // float legacy render). Safe to call from several threads.
    RenderResult RenderInto(const WorldBuffer &input, const WorldBuffer &output,
                            const RenderOptions &options = RenderOptions{},
                            Hooks *hooks = nullptr) const;

    PF_EffectMainFunc entry() const { return entry_; }

private:
    std::string module_path_;
    void *module_ = nullptr;
    PF_EffectMainFunc entry_ = nullptr;
    ParamSet params_;
    PF_OutData global_out_{};
};

// Default location of the plug-in module: beside the running executable.
std::string ModuleBesideExecutable(const char *argv0);

}  // namespace runner
