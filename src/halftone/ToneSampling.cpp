// Tone of the source picture: nearest-pixel samples, the dot radius of a
// cell from nine taps and the half width of a continuous line from three.
#include "halftone/ToneSampling.h"

#include "halftone/HalftoneFormulas.h"
#include "settings/PixelDepth.h"

namespace dwcore {

float SampleValue(const RenderContext *ctx, float x, float y, int channel) {
    const PF_EffectWorld *world = ctx->input_world;
    if (!world) return 1.0f;
    return WithPixelType(ctx->pixel_format, [&](auto tag) {
        return SampleTone<typename decltype(tag)::Pixel>(
            (const char *)world->data, world->width, world->height, (ptrdiff_t)world->rowbytes,
            x, y, channel, ctx->black_generation_clamped);
    });
}

float CellTone(const RenderContext *ctx, int32_t column, int32_t row, int32_t screen) {
    const float sum = scalar::CellTapSum(ctx, (float)column, (float)row, screen,
                                         [&](float x, float y) {
                                             return SampleValue(ctx, x, y, screen);
                                         });
    return scalar::CellRadius(ctx, sum);
}

float ContinuousLineHalfWidth(const RenderContext *ctx, float u, float v, int screen) {
    return scalar::LineHalfWidth(ctx, u, v, screen, LineTapSpacing(ctx), LineMinHalfWidth(ctx),
                                 [&](float x, float y) { return SampleValue(ctx, x, y, screen); });
}

}  // namespace dwcore
