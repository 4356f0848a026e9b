// Tone of the source at a point, dot radius of a cell, half width of a line.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "settings/FloatToInt.h"
#include "settings/Formulas.h"
#include "settings/RenderContext.h"

namespace dwcore {

// Channel 0 luminance, 1 to 3 red, green, blue, 4 to 7 the tone of the
// cyan, magenta, yellow and black separations (the screen's index).
float SampleValue(const RenderContext *ctx, float x, float y, int channel);
float CellTone(const RenderContext *ctx, int32_t column, int32_t row, int32_t screen);
float ContinuousLineHalfWidth(const RenderContext *ctx, float u, float v, int screen);

// The tone of `channel` (as above) of a pixel of one depth; `generation`:
// the black generation of the CMYK separation.
template <class Pixel>
DW_FORMULA float PixelTone(const Pixel &p, int channel, float generation) {
    typedef scalar::Depth<Pixel> D;
    if (channel >= kScreenCyan)
        return scalar::SeparatedTone(D::SeparationTone((float)p.red),
                                     D::SeparationTone((float)p.green),
                                     D::SeparationTone((float)p.blue), channel, generation);
    switch (channel) {
    case 1: return D::Tone((float)p.red);
    case 2: return D::Tone((float)p.green);
    case 3: return D::Tone((float)p.blue);
    default: return D::Tone(scalar::Luma((float)p.red, (float)p.green, (float)p.blue));
    }
}

// The tone of `channel` at image point (x, y) of a source of pixels of one
// depth (data null: no source): the nearest pixel, white outside.
template <class Pixel>
DW_FORMULA float SampleTone(const char *data, int32_t width, int32_t height, ptrdiff_t rowbytes,
                        float x, float y, int channel, float generation) {
    if (!data) return 1.0f;
    const float fx = std::floor(x + 0.5f);
    const float fy = std::floor(y + 0.5f);
    // Not finite or beyond 32 bits: outside, like any point off the world.
    if (!FloatFitsInt32(fx) || !FloatFitsInt32(fy)) return 1.0f;
    const int32_t X = (int32_t)fx;
    const int32_t Y = (int32_t)fy;
    if (X < 0 || Y < 0 || X >= width || Y >= height) return 1.0f;
    // Copied out: a host's row stride need not keep pixels aligned.
    Pixel p;
    std::memcpy(&p, data + (ptrdiff_t)Y * rowbytes + (ptrdiff_t)X * (ptrdiff_t)sizeof(Pixel),
                sizeof(p));
    return PixelTone(p, channel, generation);
}

// The spacing of a continuous line's three tone taps along the line: 0.22
// cell, kept between one and ten source pixels (the mean downsample).
inline float LineTapSpacing(const RenderContext *ctx) {
    const float b = scalar::Clamp(ctx->downsample_mean, 0.0001f, 16.0f);
    const float a = 0.22f * ctx->cell_px;
    if (a < b) return b;
    const float hi = 10.0f * b;
    return hi < a ? hi : a;
}

// The half width a continuous line keeps where its tone has no ink.
inline float LineMinHalfWidth(const RenderContext *ctx) {
    return 0.035f * ctx->cell_px * ctx->dot_scale_clamped;
}

}  // namespace dwcore
