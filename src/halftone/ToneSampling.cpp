// Tone of the source picture: nearest-pixel samples, the dot radius of a
// cell from nine taps and the half width of a continuous line from three.
#include "halftone/ToneSampling.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "settings/FloatToInt.h"
#include "halftone/Separation.h"

namespace {

inline float ClampF(float v, float lo, float hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

// A float channel clamped to 0..1; NaN reads as 0 so that it cannot reach
// the dot radii.
inline float ClampUnitChannel(float v) {
    if (v != v) {
        return 0.0f;
    }
    return ClampF(v, 0.0f, 1.0f);
}

// Ink 0..1 from a mean tone 0..1: Invert, then Contrast about mid-grey.
inline float InkFromTone(const RenderContext *ctx, float m) {
    float t = ClampF(m, 0.0f, 1.0f);
    if (ctx->settings.invert) {
        t = 1.0f - t;
    }
    float k = ClampF((t - 0.5f) * ctx->contrast_clamped + 0.5f, 0.0f, 1.0f);
    return ClampF(1.0f - k, 0.0f, 1.0f);
}

// Pixel X of a row, copied out: a host's row stride need not keep pixels
// aligned.
template <class Pixel>
inline Pixel ReadPixel(const char *row, int32_t X) {
    Pixel px;
    std::memcpy(&px, row + (ptrdiff_t)X * (ptrdiff_t)sizeof(px), sizeof(px));
    return px;
}

// The stored value of a channel (1 red, 2 green, 3 blue) or, for channel 0,
// the BT.709 luminance of the stored values.
template <class Pixel>
inline float RawChannel(const Pixel &p, int channel) {
    switch (channel) {
    case 1: return (float)p.red;
    case 2: return (float)p.green;
    case 3: return (float)p.blue;
    default: return (0.2126f * (float)p.red + 0.7152f * (float)p.green) + 0.0722f * (float)p.blue;
    }
}

// The tone of a CMYK screen (4 to 7) at a pixel: its red, green and blue as
// 0..1 values, each clamped (a float NaN reading as 0), then separated.
inline float SeparatedPixelTone(const PF_Pixel8 &p, int channel) {
    return SeparatedTone((float)p.red / 255.0f, (float)p.green / 255.0f, (float)p.blue / 255.0f,
                         channel);
}
inline float SeparatedPixelTone(const PF_Pixel16 &p, int channel) {
    return SeparatedTone(ClampF((float)p.red * 0x1p-15f, 0.0f, 1.0f),
                         ClampF((float)p.green * 0x1p-15f, 0.0f, 1.0f),
                         ClampF((float)p.blue * 0x1p-15f, 0.0f, 1.0f), channel);
}
inline float SeparatedPixelTone(const PF_PixelFloat &p, int channel) {
    return SeparatedTone(ClampUnitChannel(p.red), ClampUnitChannel(p.green),
                         ClampUnitChannel(p.blue), channel);
}

}  // namespace

float SampleValue(const RenderContext *ctx, float x, float y, int channel) {
    const PF_EffectWorld *world = ctx->input_world;
    if (!world || !world->data) {
        return 1.0f;
    }
    float fx = std::floor(x + 0.5f);
    float fy = std::floor(y + 0.5f);
    // Not finite or beyond 32 bits: outside, like any point off the world.
    if (!FloatFitsInt32(fx) || !FloatFitsInt32(fy)) {
        return 1.0f;
    }
    int32_t X = (int32_t)fx;
    int32_t Y = (int32_t)fy;
    if (X < 0 || Y < 0 || X >= world->width || Y >= world->height) {
        return 1.0f;
    }
    const char *row = (const char *)world->data + (ptrdiff_t)Y * (ptrdiff_t)world->rowbytes;
    if (channel >= kScreenCyan) {
        if (ctx->pixel_format == PF_PixelFormat_ARGB128)
            return SeparatedPixelTone(ReadPixel<PF_PixelFloat>(row, X), channel);
        if (ctx->pixel_format == PF_PixelFormat_ARGB64)
            return SeparatedPixelTone(ReadPixel<PF_Pixel16>(row, X), channel);
        return SeparatedPixelTone(ReadPixel<PF_Pixel8>(row, X), channel);
    }
    if (ctx->pixel_format == PF_PixelFormat_ARGB128)
        return ClampUnitChannel(RawChannel(ReadPixel<PF_PixelFloat>(row, X), channel));
    if (ctx->pixel_format == PF_PixelFormat_ARGB64)
        return RawChannel(ReadPixel<PF_Pixel16>(row, X), channel) * 0x1p-15f;
    return RawChannel(ReadPixel<PF_Pixel8>(row, X), channel) / 255.0f;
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
    float m = sum * 0.11111111f;
    return InkFromTone(ctx, m) * ctx->max_dot_radius;
}

float ContinuousLineHalfWidth(const RenderContext *ctx, float u, float v, int screen) {
    float cs = ctx->screen_cos[screen];
    float sn = ctx->screen_sin[screen];
    float x0 = cs * u - sn * v + ctx->origin_x;
    float y0 = sn * u + cs * v + ctx->origin_y;
    float b = ClampF(ctx->downsample_mean, 0.0001f, 16.0f);
    float a = 0.22f * ctx->cell_px;
    float h;
    if (a < b) {
        h = b;
    } else {
        float hi = 10.0f * b;
        h = hi < a ? hi : a;
    }
    float s0 = SampleValue(ctx, x0, y0, screen);
    float s1 = SampleValue(ctx, x0 + h * cs, y0 + h * sn, screen);
    float s2 = SampleValue(ctx, x0 - h * cs, y0 - h * sn, screen);
    float m = (s0 + s1 + s2) * 0.33333334f;
    return InkFromTone(ctx, m) * ctx->max_dot_radius + 0.035f * ctx->cell_px * ctx->dot_scale_clamped;
}
