// Derivation of a frame's render constants. Single precision, evaluated in
// the order written; later values use earlier ones.
#include "render/PrepareRenderContext.h"

#include <cmath>

#include "settings/Formulas.h"

namespace dwcore {

namespace {

using scalar::Clamp;

// Below lo gives lo; otherwise the smaller of v and hi. The lower bound wins
// when the two bounds cross.
inline float LowerThenUpper(float v, float lo, float hi) {
    if (v < lo) {
        return lo;
    }
    return hi < v ? hi : v;
}

inline float DegreesToRadians(float degrees) {
    return (degrees * 3.1415927f) / 180.0f;
}

}  // namespace

void PrepareRenderContext(RenderContext *ctx) {
    const DotweaverInfo &s = ctx->settings;

    // Effective downsample factors: anything not above 0 counts as 1.
    float sx = ctx->downsample_x > 0.0f ? ctx->downsample_x : 1.0f;
    float sy = ctx->downsample_y > 0.0f ? ctx->downsample_y : 1.0f;
    float mean = (sx + sy) * 0.5f;
    ctx->downsample_mean = mean;

    // Cell size in render pixels.
    float c = s.cell_size * mean;
    ctx->cell_px = LowerThenUpper(c, 0.5f, 300.0f * mean);
    ctx->inv_cell_px = 1.0f / ctx->cell_px;

    // Lattice origin: centre of the input world, moved by the offsets.
    float width = ctx->input_world ? (float)ctx->input_world->width : 0.0f;
    float height = ctx->input_world ? (float)ctx->input_world->height : 0.0f;
    ctx->origin_x = sx * s.offset_x + width * 0.5f;
    ctx->origin_y = sy * s.offset_y + height * 0.5f;

    ctx->dot_scale_clamped = Clamp(s.dot_scale, 0.0f, 2.0f);
    ctx->contrast_clamped = Clamp(s.contrast, 0.0f, 3.0f);

    ctx->mix_weight = Clamp(s.mix, 0.0f, 1.0f);
    ctx->source_weight = 1.0f - ctx->mix_weight;

    ctx->is_rgb = s.color_scheme == 2;
    ctx->is_cmyk = s.color_scheme == 3;
    ctx->hard_mix = s.blend_style == 2;

    ctx->gradient_weight = Clamp(s.gradient_amount, 0.0f, 1.0f);
    ctx->use_gradient = ctx->gradient_weight > 0.0f;

    ctx->softness_clamped = Clamp(s.softness, 0.0f, 1.0f);
    ctx->threshold_clamped = Clamp(s.threshold, 0.0f, 1.0f);

    // Wave.
    ctx->wave_amplitude = 1.35f * ctx->cell_px * Clamp(s.wave_amount, 0.0f, 1.0f);
    float w = s.wave_scale * mean;
    float period = LowerThenUpper(w, 1.0f, 500.0f * mean);
    ctx->inv_wave_period = 1.0f / period;
    ctx->use_wave = ctx->wave_amplitude > 0.001f;

    ctx->grain_strength = 0.3f * Clamp(s.grain, 0.0f, 1.0f);
    ctx->use_grain = ctx->grain_strength > 1e-4f;

    ctx->exposure_shift = 0.45f * Clamp(s.pre_exposure, -1.0f, 1.0f);

    ctx->shadow_detail_clamped = Clamp(s.shadow_detail, 0.0f, 1.0f);
    ctx->highlight_detail_clamped = Clamp(s.highlight_detail, 0.0f, 1.0f);
    ctx->paper_tint_clamped = Clamp(s.paper_tint, 0.0f, 1.0f);
    ctx->black_wear_strength = 0.75f * Clamp(s.black_wear, 0.0f, 1.0f);

    // The screens: B&W at the rotation, red, green and blue turned further by
    // -23, +100 and +136 degrees, cyan, magenta, yellow and black by their
    // inks' angles (by default the process angles +15, +75, 0 and +45).
    const float offsets[kScreenCount] = {0.0f,          -23.0f,        100.0f,
                                         136.0f,        s.ink_angles[0], s.ink_angles[1],
                                         s.ink_angles[2], s.ink_angles[3]};
    for (int k = 0; k < kScreenCount; ++k) {
        float a = DegreesToRadians(s.rotation + offsets[k]);
        ctx->screen_cos[k] = std::cos(a);
        ctx->screen_sin[k] = std::sin(a);
    }

    float t = 0.3f * ctx->cell_px;
    ctx->tone_tap_spacing = LowerThenUpper(t, mean, 12.0f * mean);

    float e = (0.18f * ctx->softness_clamped + 0.035f) * ctx->cell_px;
    ctx->edge_width = LowerThenUpper(e, 0.45f * mean, 0.45f * ctx->cell_px);

    ctx->max_dot_radius = 0.64f * ctx->cell_px * ctx->dot_scale_clamped;
    ctx->max_dot_reach = ctx->max_dot_radius + ctx->edge_width;

    // Gradient geometry in render pixels; a vanishing vector becomes (1, 0).
    ctx->gradient_start_px_x = s.gradient_start[0] * sx;
    ctx->gradient_start_px_y = s.gradient_start[1] * sy;
    ctx->gradient_dx = (s.gradient_end[0] - s.gradient_start[0]) * sx;
    ctx->gradient_dy = (s.gradient_end[1] - s.gradient_start[1]) * sy;
    float len_sq = ctx->gradient_dx * ctx->gradient_dx + ctx->gradient_dy * ctx->gradient_dy;
    if (len_sq < 1e-4f) {
        ctx->gradient_dx = 1.0f;
        ctx->gradient_dy = 0.0f;
        len_sq = 1.0f;
    }
    ctx->gradient_inv_len_sq = 1.0f / len_sq;

    // Inks.
    ctx->black_generation_clamped = Clamp(s.black_generation, 0.0f, 1.0f);
    for (int k = 0; k < 4; ++k)
        for (int c = 0; c < 3; ++c) ctx->ink_tints[k][c] = Clamp(s.inks[k][c], 0.0f, 1.0f);
    ctx->bw_inked = !ctx->is_rgb && !ctx->is_cmyk &&
                    (ctx->ink_tints[3][0] != 0.0f || ctx->ink_tints[3][1] != 0.0f ||
                     ctx->ink_tints[3][2] != 0.0f);

    // Misregistration: screen k slips by m x its direction, full-resolution
    // pixels scaled as the offsets are. Black and the B&W screen stay.
    static const float kSlipX[kScreenCount] = {0.0f, 0.8f, -0.6f, -0.8f, 0.8f, -0.6f, -0.8f, 0.0f};
    static const float kSlipY[kScreenCount] = {0.0f, -0.6f, -0.8f, 0.6f, -0.6f, -0.8f, 0.6f, 0.0f};
    const float m = Clamp(s.misregistration, 0.0f, 50.0f);
    for (int k = 0; k < kScreenCount; ++k) {
        ctx->screen_shift_x[k] = sx * (m * kSlipX[k]);
        ctx->screen_shift_y[k] = sy * (m * kSlipY[k]);
    }
}

}  // namespace dwcore
