// Host-side state of one command and one frame, and the C callbacks the
// module calls. Private to the runner.
#pragma once

#include <map>
#include <set>
#include <vector>

#include "runner/Runner.h"

namespace runner {
namespace detail {

// A world as the module sees it, over memory the caller owns.
struct HostWorld {
    static constexpr uint32_t kMagic = 0x444C5257u;
    uint32_t magic = kMagic;
    Depth depth = Depth::k8;
    PF_Err pixel_format_error = PF_Err_NONE;
    size_t row_bytes = 0;   // world rowbytes
    size_t used_bytes = 0;  // width x pixel size
    PF_EffectWorld world{};

    HostWorld() = default;
    HostWorld(const HostWorld &) = delete;
    HostWorld &operator=(const HostWorld &) = delete;

    // The world over the caller's memory, untouched.
    void Wrap(const WorldBuffer &memory, bool writeable);
};

// Everything one frame owns.
struct FrameState {
    ParamSet values;
    HostWorld input;
    HostWorld output;
    std::set<A_long> requested_ids;  // checkout ids asked for in pre-render
};

// The caller's hooks, or the defaults (which change nothing).
Hooks &HooksOr(Hooks *hooks);

// Everything one command owns; in_data.effect_ref points here.
struct CommandState {
    PF_Cmd cmd = 0;
    CommandResult *result = nullptr;
    Hooks *hooks = nullptr;       // never null while the command runs
    ParamSet *params = nullptr;   // set being built (setup) or frame's values
    FrameState *frame = nullptr;  // render commands only

    std::multimap<const void *, A_long> params_out;  // record -> position
    std::map<std::string, int> suites_out;
    std::multiset<A_long> pixels_out;

    PF_InData in_data{};
    PF_UtilCallbacks utils{};
    SPBasicSuite basic{};
};

// Fills state.in_data (callbacks, effect_ref, times, sizes) for a command.
void PrepareInData(CommandState &state, const RenderOptions *timing, int width, int height);

// Sends one command with the calling thread bound to `state`; fills
// state.result (cmd, err, out_data, exception flag). With `null_out` the
// module gets no out_data and the result keeps `out_before`.
void Invoke(PF_EffectMainFunc entry, CommandState &state, const PF_OutData &out_before,
            PF_ParamDef **params, PF_LayerDef *output, void *extra, bool null_out = false);

// Smart-render callbacks.
PF_Err CheckoutLayer(PF_ProgPtr ref, PF_ParamIndex index, A_long checkout_id,
                     const PF_RenderRequest *req, A_long what_time, A_long time_step,
                     A_u_long time_scale, PF_CheckoutResult *result);
PF_Err CheckoutLayerPixels(PF_ProgPtr ref, A_long checkout_id, PF_EffectWorld **pixels);
PF_Err CheckinLayerPixels(PF_ProgPtr ref, A_long checkout_id);
PF_Err CheckoutOutput(PF_ProgPtr ref, PF_EffectWorld **output);

}  // namespace detail
}  // namespace runner
