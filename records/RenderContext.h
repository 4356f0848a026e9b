// The one record a frame's render reads: settings, host worlds and every
// per-frame constant derived from them.
#pragma once

#include "../hostapi/HostApi.h"
#include "DotweaverInfo.h"

// Holds the settings by value but both worlds by pointer, so the worlds must outlive every row
// function that uses the record. Row functions get it as a const pointer together with a row
// range, which lets several bands share one filled record. That const covers the fields alone: the
// pixels behind output_world stay writable, while input_world points to a const world.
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
    float screen_cos[4];
    float screen_sin[4];
    float tone_tap_spacing;
    float edge_width;
    float max_dot_radius;
    float max_dot_reach;
    bool is_rgb;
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
};
