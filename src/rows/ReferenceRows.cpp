// The plain row renderers: one pixel at a time, every step written out in
// order, one HalftoneValue call per pixel and screen through the per-row
// caches. They are the oracle the fast renderers (FastRows.cpp) are checked
// against, byte for byte.
//
// One row algorithm over the three pixel depths; scalar::Depth<Pixel>
// (records/NumberFormulas.inc) holds the only differences: how a stored
// channel becomes a 0..1 value and how a computed value is quantised and
// mixed back with the source. Every formula is the one the fast renderers'
// kernel runs on vectors (records/Formulas.h, PixelFormulas.inc).
#include "rows/ReferenceRows.h"

#include <cstring>

#include "rows/PrintTexture.h"
#include "halftone/CellLattice.h"

namespace dwcore {

namespace {

using scalar::ApplyGradient;
using scalar::ChannelMean;
using scalar::Clamp01;
using scalar::GradientRow;
using scalar::HardMix;
using scalar::InkedChannel;
using scalar::Luma;

// Source pixel at (x, y), or one with all bytes zero when there is no input world or the point
// lies past its right or bottom edge, so an input smaller than the output reads as zeros there.
// Only the upper bounds are tested: x and y must not be negative.
template <class Pixel>
inline Pixel ReadSource(const PF_EffectWorld *world, int32_t x, int32_t y) {
    Pixel p;
    if (world && world->data && x < world->width && y < world->height) {
        // Rows are rowbytes apart, which may differ from width times pixel size. The product is
        // widened first: row 40000 at 64000 bytes a row starts at 2,560,000,000, beyond a 32-bit
        // int.
        const char *row = (const char *)world->data + (int64_t)y * world->rowbytes;
        std::memcpy(&p, row + (int64_t)x * (int64_t)sizeof(Pixel), sizeof(Pixel));
    } else {
        std::memset(&p, 0, sizeof(p));
    }
    return p;
}

// Has no bounds or null test, unlike ReadSource: the caller must keep x and y inside a world that
// has data.
template <class Pixel>
inline void StorePixel(const PF_EffectWorld *world, int32_t x, int32_t y, const Pixel &p) {
    char *row = (char *)world->data + (int64_t)y * world->rowbytes;
    std::memcpy(row + (int64_t)x * (int64_t)sizeof(Pixel), &p, sizeof(Pixel));
}

template <class Pixel>
Pixel ComputePixel(const RenderContext *ctx, int32_t x, int32_t y, const Pixel &src,
                   HalftoneCellCache caches[kScreenCount]) {
    typedef scalar::Depth<Pixel> D;
    float red, green, blue, coverage_mean;
    // Each screen keeps to the cache of its own index. RGB uses 1 to 3 and B&W uses 0, the same
    // numbers Hard Mix passes as noise streams below.
    if (ctx->is_rgb) {
        red = HalftoneValue(ctx, x, y, 1, &caches[1]);
        green = HalftoneValue(ctx, x, y, 2, &caches[2]);
        blue = HalftoneValue(ctx, x, y, 3, &caches[3]);
    } else if (ctx->is_cmyk) {
        const float cyan = HalftoneValue(ctx, x, y, kScreenCyan, &caches[kScreenCyan]);
        const float magenta = HalftoneValue(ctx, x, y, kScreenMagenta, &caches[kScreenMagenta]);
        const float yellow = HalftoneValue(ctx, x, y, kScreenYellow, &caches[kScreenYellow]);
        const float black = HalftoneValue(ctx, x, y, kScreenBlack, &caches[kScreenBlack]);
        // Each output channel depends on all four inks, so every coverage is computed before the
        // first channel is formed.
        red = InkedChannel(ctx, 0, cyan, magenta, yellow, black);
        green = InkedChannel(ctx, 1, cyan, magenta, yellow, black);
        blue = InkedChannel(ctx, 2, cyan, magenta, yellow, black);
    } else {
        red = green = blue = HalftoneValue(ctx, x, y, 0, &caches[0]);
    }

    if (ctx->hard_mix) {
        if (ctx->is_rgb || ctx->is_cmyk) {
            red = HardMix(ctx, red, D::Tone((float)src.red), x, y, 1);
            green = HardMix(ctx, green, D::Tone((float)src.green), x, y, 2);
            blue = HardMix(ctx, blue, D::Tone((float)src.blue), x, y, 3);
            coverage_mean = ChannelMean(red, green, blue);
        } else {
            // Luma runs on stored values and Tone rescales afterwards. The weights sum to 1, so
            // the luma stays in the stored range: 8-bit pure red gives 0.2126 x 255, about 54.2.
            const float tone = D::Tone(Luma((float)src.red, (float)src.green, (float)src.blue));
            const float c = HardMix(ctx, red, tone, x, y, 0);
            red = green = blue = coverage_mean = c;
        }
    } else {
        // Grain comes before the mean, so it also shows in a transparent background's alpha.
        scalar::ChannelGrain(ctx, x, y, red, green, blue);
        coverage_mean = ChannelMean(red, green, blue);
    }
    // B&W prints in the black ink; the coverage (and the alpha) is the ink's.
    if (!ctx->is_rgb && !ctx->is_cmyk) scalar::BlackInk(ctx, red, green, blue);

    // Uses the mean taken before ink, gradient and print texture recolour the channels, so those
    // never change opacity. A mean of 0.25 gives alpha 0.75, and a mean of 1 gives 0.
    const float alpha = ctx->settings.transparent_bg ? Clamp01(1.0f - coverage_mean)
                                                     : D::Unit((float)src.alpha);

    if (ctx->use_gradient) ApplyGradient(ctx, (float)x, GradientRow(ctx, y), red, green, blue);

    scalar::PrintTexture(ctx, x, y, red, green, blue);

    typedef decltype(src.red) Channel;
    const float sw = ctx->source_weight;
    const float mw = ctx->mix_weight;
    Pixel out;
    // Values are converted to the stored scale before mixing, and alpha is mixed like the colours,
    // so a partial mix also blends opacity.
    out.alpha = (Channel)D::Mix((float)src.alpha, D::Convert(alpha), sw, mw);
    out.red = (Channel)D::Mix((float)src.red, D::Convert(red), sw, mw);
    out.green = (Channel)D::Mix((float)src.green, D::Convert(green), sw, mw);
    out.blue = (Channel)D::Mix((float)src.blue, D::Convert(blue), sw, mw);
    return out;
}

}  // namespace

// Covers the output's full width; an empty row range writes nothing.
template <class Pixel>
void ReferenceRows(const RenderContext *ctx, int32_t first_row, int32_t end_row) {
    const PF_EffectWorld *out_world = ctx->output_world;
    const int32_t width = out_world->width;
    HalftoneCellCache caches[kScreenCount];
    for (int32_t y = first_row; y < end_row; ++y) {
        // Caches carry over from pixel to pixel within a row only. Clearing them here makes a
        // row's result independent of the row the call started at.
        std::memset(caches, 0, sizeof(caches));
        for (int32_t x = 0; x < width; ++x) {
            const Pixel src = ReadSource<Pixel>(ctx->input_world, x, y);
            // At zero mix the source bytes are copied without any conversion, so they stay exact.
            // A NaN weight fails this test and takes the computed path.
            if (ctx->mix_weight <= 0.0f) {
                StorePixel(out_world, x, y, src);
                continue;
            }
            StorePixel(out_world, x, y, ComputePixel<Pixel>(ctx, x, y, src, caches));
        }
    }
}

// The template body is visible only in this file, so each pixel type that other files call needs
// its instantiation here.
template void ReferenceRows<PF_Pixel8>(const RenderContext *, int32_t, int32_t);
template void ReferenceRows<PF_Pixel16>(const RenderContext *, int32_t, int32_t);
template void ReferenceRows<PF_PixelFloat>(const RenderContext *, int32_t, int32_t);

// Gives callers outside the row loop the same formula ComputePixel applies, so both yield the same
// value for the same arguments.
float HardMixValue(const RenderContext *ctx, float halftone, float tone, int x, int y,
                   int stream) {
    return scalar::HardMix(ctx, halftone, tone, x, y, stream);
}

void RenderWorld8RowsReference(const RenderContext *ctx, int32_t first_row, int32_t end_row) {
    ReferenceRows<PF_Pixel8>(ctx, first_row, end_row);
}

void RenderWorld16RowsReference(const RenderContext *ctx, int32_t first_row, int32_t end_row) {
    ReferenceRows<PF_Pixel16>(ctx, first_row, end_row);
}

void RenderWorldFloatRowsReference(const RenderContext *ctx, int32_t first_row,
                                   int32_t end_row) {
    ReferenceRows<PF_PixelFloat>(ctx, first_row, end_row);
}

}  // namespace dwcore
