// Tone of the source picture: nearest-pixel samples, the dot radius of a
// cell from nine taps and the half width of a continuous line from three.
#include "halftone/ToneSampling.h"

#include "settings/PixelDepth.h"

namespace dwcore {

float SampleValue(const RenderContext *ctx, float x, float y, int channel) {
    const PF_EffectWorld *world = ctx->input_world;
    if (!world) return 1.0f;
    return WithPixelType(ctx->pixel_format, [&](auto tag) {
        return SampleTone<typename decltype(tag)::Pixel>(
            (const char *)world->data, world->width, world->height, (ptrdiff_t)world->rowbytes,
            x, y, channel);
    });
}

float CellTone(const RenderContext *ctx, int32_t column, int32_t row, int32_t screen) {
    float c = ctx->cell_px;
    float d = ctx->tone_tap_spacing;
    float cs = ctx->screen_cos[screen];
    float sn = ctx->screen_sin[screen];
    float uc = ((float)column + 0.5f) * c;
    float vc = ((float)row + 0.5f) * c;
    float x0 = cs * uc - sn * vc + ctx->origin_x;
    float y0 = sn * uc + cs * vc + ctx->origin_y;
    float sum = 0.0f;
    for (int q = -1; q <= 1; ++q) {
        for (int p = -1; p <= 1; ++p) {
            float pd = (float)p * d;
            float qd = (float)q * d;
            float x = x0 + pd * cs - qd * sn;
            float y = y0 + pd * sn + qd * cs;
            sum += SampleValue(ctx, x, y, screen);
        }
    }
    float m = sum * kOneNinth;
    return scalar::DotRadius(m, ctx->contrast_clamped, ctx->settings.invert,
                             ctx->max_dot_radius);
}

float ContinuousLineHalfWidth(const RenderContext *ctx, float u, float v, int screen) {
    float cs = ctx->screen_cos[screen];
    float sn = ctx->screen_sin[screen];
    float x0 = cs * u - sn * v + ctx->origin_x;
    float y0 = sn * u + cs * v + ctx->origin_y;
    const float h = LineTapSpacing(ctx);
    float s0 = SampleValue(ctx, x0, y0, screen);
    float s1 = SampleValue(ctx, x0 + h * cs, y0 + h * sn, screen);
    float s2 = SampleValue(ctx, x0 - h * cs, y0 - h * sn, screen);
    float m = (s0 + s1 + s2) * kOneThird;
    return scalar::DotRadius(m, ctx->contrast_clamped, ctx->settings.invert,
                             ctx->max_dot_radius) +
           LineMinHalfWidth(ctx);
}

}  // namespace dwcore
