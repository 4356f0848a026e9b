// The one record a frame's render reads: settings, host worlds and every
// per-frame constant derived from them.
#pragma once

#include "hostapi/HostApi.h"
#include "settings/DotweaverInfo.h"

namespace dwcore {

// The halftone screens, each the lattice turned by its own angle. A screen's
// index is also the channel its tone taps read:
//   0        B&W, the luminance, at the Rotation;
//   1, 2, 3  RGB: red, green, blue, at the Rotation -23, +100, +136 degrees;
//   4 to 7   CMYK: cyan, magenta, yellow, black, at the Rotation plus each
//            ink's angle (+15, +75, 0, +45 degrees by default), each reading
//            1 - its ink of the source's separation.
constexpr int32_t kScreenCount = 8;
constexpr int32_t kScreenCyan = 4;
constexpr int32_t kScreenMagenta = 5;
constexpr int32_t kScreenYellow = 6;
constexpr int32_t kScreenBlack = 7;

struct RenderContext {
    DotweaverInfo settings;

    const PF_EffectWorld *input_world;
    PF_EffectWorld *output_world;
    PF_PixelFormat pixel_format;
    float downsample_x;
    float downsample_y;

    float downsample_mean;
    float cell_px;
    float inv_cell_px;
    float origin_x;
    float origin_y;
    float dot_scale_clamped;
    float contrast_clamped;
    float mix_weight;
    float source_weight;
    float screen_cos[kScreenCount];
    float screen_sin[kScreenCount];
    float tone_tap_spacing;
    float edge_width;
    float max_dot_radius;
    float max_dot_reach;
    bool is_rgb;
    bool is_cmyk;
    bool use_gradient;
    bool hard_mix;
    bool use_wave;
    bool use_grain;
    float gradient_weight;
    float gradient_start_px_x;
    float gradient_start_px_y;
    float gradient_dx;
    float gradient_dy;
    float gradient_inv_len_sq;
    float softness_clamped;
    float threshold_clamped;
    float wave_amplitude;
    float inv_wave_period;
    float grain_strength;
    float exposure_shift;
    float shadow_detail_clamped;
    float highlight_detail_clamped;
    float paper_tint_clamped;
    float black_wear_strength;
    // The inks: black generation 0..1; each ink's red, green and blue 0..1
    // (cyan, magenta, yellow, black); whether the B&W screen prints in a
    // black ink that is not black.
    float black_generation_clamped;
    float ink_tints[4][3];
    bool bw_inked;
    // Misregistration: each screen is read at the pixel's centre less this
    // shift, in render pixels (0 for every screen when the plates sit true).
    float screen_shift_x[kScreenCount];
    float screen_shift_y[kScreenCount];
};

}  // namespace dwcore
