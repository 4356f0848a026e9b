// Host-side state of one command and one frame, and the C callbacks the
// module calls. Private to the simulated host.
#pragma once

#include <map>
#include <set>
#include <vector>

#include "runner/SimHost.h"

namespace simhost {
namespace detail {

// A world as the module sees it. The test host builds it in memory of its
// own, with one guard row before and after and padded rows (Build); the
// command's frames wrap memory the caller owns (Wrap).
struct HostWorld {
    static constexpr uint32_t kMagic = 0x444C5257u;
    uint32_t magic = kMagic;
    Depth depth = Depth::k8;
    PF_Err pixel_format_error = PF_Err_NONE;
    std::vector<unsigned char> buf;  // Build only: guard rows and pixels
    size_t row_bytes = 0;   // world rowbytes
    size_t used_bytes = 0;  // width x pixel size
    PF_EffectWorld world{};

    HostWorld() = default;
    HostWorld(const HostWorld &) = delete;
    HostWorld &operator=(const HostWorld &) = delete;

    // Builds the world; `content` (or `fill` bytes when null) gives the pixels.
    void Build(int width, int height, Depth depth, int padding, const Image *content,
               unsigned char fill, bool writeable);
    // The world over the caller's memory, untouched.
    void Wrap(const WorldBuffer &memory, bool writeable);
    unsigned char *Data() { return reinterpret_cast<unsigned char *>(world.data); }
    const unsigned char *Data() const { return reinterpret_cast<const unsigned char *>(world.data); }
    Image Pixels() const;
    bool GuardsIntact() const;  // Build only

private:
    void Describe(unsigned char *data, int width, int height, bool writeable);
};

// Everything one frame owns.
struct FrameState {
    const FrameOptions *options = nullptr;
    ParamSet values;
    HostWorld input;
    HostWorld output;
    std::set<A_long> requested_ids;  // checkout ids asked for in pre-render
    bool log_calls = true;
};

// Everything one command owns; in_data.effect_ref points here.
struct CommandState {
    PF_Cmd cmd = 0;
    CommandRecord *record = nullptr;
    const Faults *faults = nullptr;
    ParamSet *params = nullptr;   // set being built (setup) or frame's values
    FrameState *frame = nullptr;  // render commands only

    int add_count = 0;
    int checkout_count = 0;
    bool log_calls = true;  // the test host keeps every call in `record`
    std::multimap<const void *, A_long> params_out;  // record -> position
    std::map<std::string, int> suites_out;
    std::multiset<A_long> pixels_out;

    PF_InData in_data{};
    PF_UtilCallbacks utils{};
    SPBasicSuite basic{};

    void Log(const CallRecord &r) {
        if (log_calls) record->calls.push_back(r);
    }
};

// Fills state.in_data (callbacks, effect_ref, times, sizes) for a command.
void PrepareInData(CommandState &state, const FrameOptions *timing, int width, int height);

// Sends one command with the calling thread bound to `state`; fills
// state.record (cmd, err, out_data, exception flag). With `null_out` the
// module gets no out_data and the record keeps `out_before`.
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
}  // namespace simhost
