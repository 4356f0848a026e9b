// The plain row renderers: one pixel at a time, every step written out in
// order, one HalftoneValue call per pixel and screen through the per-row
// caches. They are the oracle the fast renderers (FastRows.cpp) are checked
// against, byte for byte.
//
// One row algorithm over the three pixel depths. Depth<Pixel> holds the only
// differences: how a stored channel becomes a 0..1 value and how a computed
// value is quantised and mixed back with the source.
#include "rows/ReferenceRows.h"

#include <cstring>

#include "rows/PrintTexture.h"
#include "halftone/CellLattice.h"

namespace {

inline float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// A float source tone clamped to 0..1, NaN reading as 0 (as in tone
// sampling): +inf gives 1, -inf 0.
inline float ClampTone(float v) { return v != v ? 0.0f : Clamp01(v); }

// Clamps to 0..hi and truncates toward zero; NaN counts as 0.
inline float TruncClamp(float v, float hi) {
    if (!(v >= 0.0f)) return 0.0f;
    if (v > hi) v = hi;
    return (float)(int32_t)v;
}

template <class Pixel>
struct Depth;

template <>
struct Depth<PF_Pixel8> {
    typedef A_u_char Channel;
    static float Unit(Channel v) { return (float)v / 255.0f; }
    static float ChannelTone(Channel v) { return (float)v / 255.0f; }
    static float Luma(const PF_Pixel8 &p) {
        return (0.2126f * (float)p.red + 0.7152f * (float)p.green + 0.0722f * (float)p.blue) /
               255.0f;
    }
    static float Convert(float v) { return TruncClamp(v * 255.0f, 255.0f); }
    static Channel Mix(Channel source, float q, float sw, float mw) {
        return (Channel)TruncClamp((float)source * sw + q * mw, 255.0f);
    }
};

template <>
struct Depth<PF_Pixel16> {
    typedef A_u_short Channel;
    static float Unit(Channel v) { return (float)v * (1.0f / 32768.0f); }
    static float ChannelTone(Channel v) { return (float)v * (1.0f / 32768.0f); }
    static float Luma(const PF_Pixel16 &p) {
        return (0.2126f * (float)p.red + 0.7152f * (float)p.green + 0.0722f * (float)p.blue) *
               (1.0f / 32768.0f);
    }
    static float Convert(float v) { return TruncClamp(v * 32768.0f, 32768.0f); }
    static Channel Mix(Channel source, float q, float sw, float mw) {
        return (Channel)TruncClamp((float)source * sw + q * mw, 32768.0f);
    }
};

template <>
struct Depth<PF_PixelFloat> {
    typedef PF_FpShort Channel;
    static float Unit(Channel v) { return v; }
    static float ChannelTone(Channel v) { return ClampTone(v); }
    static float Luma(const PF_PixelFloat &p) {
        return ClampTone(0.2126f * p.red + 0.7152f * p.green + 0.0722f * p.blue);
    }
    static float Convert(float v) { return v; }
    // Unclamped, and IEEE arithmetic on the source's values: a NaN or
    // infinite source channel carries through a partial mix. At Mix 100%
    // the source has no weight and takes no part, so 0 x inf and 0 x NaN
    // cannot turn the halftone into NaN; for finite sources this is the same
    // sum.
    static Channel Mix(Channel source, float q, float sw, float mw) {
        return sw > 0.0f ? source * sw + q * mw : q * mw;
    }
};

template <class Pixel>
inline Pixel ReadSource(const PF_EffectWorld *world, int32_t x, int32_t y) {
    Pixel p;
    if (world && world->data && x < world->width && y < world->height) {
        const char *row = (const char *)world->data + (int64_t)y * world->rowbytes;
        std::memcpy(&p, row + (int64_t)x * (int64_t)sizeof(Pixel), sizeof(Pixel));
    } else {
        std::memset(&p, 0, sizeof(p));
    }
    return p;
}

template <class Pixel>
inline void StorePixel(const PF_EffectWorld *world, int32_t x, int32_t y, const Pixel &p) {
    char *row = (char *)world->data + (int64_t)y * world->rowbytes;
    std::memcpy(row + (int64_t)x * (int64_t)sizeof(Pixel), &p, sizeof(Pixel));
}

template <class Pixel>
Pixel ComputePixel(const RenderContext *ctx, int32_t x, int32_t y, const Pixel &src,
                   HalftoneCellCache caches[kScreenCount]) {
    typedef Depth<Pixel> D;
    float red, green, blue, coverage_mean;
    if (ctx->is_rgb) {
        red = HalftoneValue(ctx, x, y, 1, &caches[1]);
        green = HalftoneValue(ctx, x, y, 2, &caches[2]);
        blue = HalftoneValue(ctx, x, y, 3, &caches[3]);
    } else if (ctx->is_cmyk) {
        // Ideal inks on white paper: each colour is the paper its own ink
        // and the black leave.
        const float cyan = HalftoneValue(ctx, x, y, kScreenCyan, &caches[kScreenCyan]);
        const float magenta = HalftoneValue(ctx, x, y, kScreenMagenta, &caches[kScreenMagenta]);
        const float yellow = HalftoneValue(ctx, x, y, kScreenYellow, &caches[kScreenYellow]);
        const float black = HalftoneValue(ctx, x, y, kScreenBlack, &caches[kScreenBlack]);
        red = cyan * black;
        green = magenta * black;
        blue = yellow * black;
    } else {
        red = green = blue = HalftoneValue(ctx, x, y, 0, &caches[0]);
    }

    if (ctx->hard_mix) {
        if (ctx->is_rgb || ctx->is_cmyk) {
            red = HardMixValue(ctx, red, D::ChannelTone(src.red), x, y, 1);
            green = HardMixValue(ctx, green, D::ChannelTone(src.green), x, y, 2);
            blue = HardMixValue(ctx, blue, D::ChannelTone(src.blue), x, y, 3);
            coverage_mean = (red + green + blue) * 0.33333334f;
        } else {
            const float c = HardMixValue(ctx, red, D::Luma(src), x, y, 0);
            red = green = blue = coverage_mean = c;
        }
    } else {
        if (ctx->use_grain) ApplyChannelGrain(ctx, x, y, red, green, blue);
        coverage_mean = (red + green + blue) * 0.33333334f;
    }

    const float alpha =
        ctx->settings.transparent_bg ? Clamp01(1.0f - coverage_mean) : D::Unit(src.alpha);

    if (ctx->use_gradient) {
        const float t = Clamp01((((float)x + 0.5f - ctx->gradient_start_px_x) * ctx->gradient_dx +
                                 ((float)y + 0.5f - ctx->gradient_start_px_y) * ctx->gradient_dy) *
                                ctx->gradient_inv_len_sq);
        float *channels[3] = {&red, &green, &blue};
        for (int k = 0; k < 3; ++k) {
            const float s = ctx->settings.start_color[k];
            const float e = ctx->settings.end_color[k];
            const float colour = s + (e - s) * t;
            float &c = *channels[k];
            c = c + (colour * c - c) * ctx->gradient_weight;
        }
    }

    ApplyPrintTexture(ctx, x, y, red, green, blue);

    const float sw = ctx->source_weight;
    const float mw = ctx->mix_weight;
    Pixel out;
    out.alpha = D::Mix(src.alpha, D::Convert(alpha), sw, mw);
    out.red = D::Mix(src.red, D::Convert(red), sw, mw);
    out.green = D::Mix(src.green, D::Convert(green), sw, mw);
    out.blue = D::Mix(src.blue, D::Convert(blue), sw, mw);
    return out;
}

template <class Pixel>
void RenderRows(const RenderContext *ctx, int32_t first_row, int32_t end_row) {
    const PF_EffectWorld *out_world = ctx->output_world;
    const int32_t width = out_world->width;
    HalftoneCellCache caches[kScreenCount];
    for (int32_t y = first_row; y < end_row; ++y) {
        std::memset(caches, 0, sizeof(caches));
        for (int32_t x = 0; x < width; ++x) {
            const Pixel src = ReadSource<Pixel>(ctx->input_world, x, y);
            if (ctx->mix_weight <= 0.0f) {
                StorePixel(out_world, x, y, src);
                continue;
            }
            StorePixel(out_world, x, y, ComputePixel<Pixel>(ctx, x, y, src, caches));
        }
    }
}

}  // namespace

float HardMixValue(const RenderContext *ctx, float halftone, float tone, int x, int y,
                   int stream) {
    const float j = ctx->use_grain ? (PixelNoise(x, y, stream) - 0.5f) * ctx->grain_strength : 0.0f;
    float t = Clamp01(tone + ctx->exposure_shift);
    if (ctx->shadow_detail_clamped > 0.0f) {
        const float q = Clamp01((t - 0.18f) / 0.64f);
        t = t - (1.0f - (3.0f - 2.0f * q) * (q * q)) * ctx->shadow_detail_clamped * 0.42f;
    }
    if (ctx->highlight_detail_clamped > 0.0f) {
        const float q = Clamp01((0.88f - t) / 0.7f);
        t = t + (1.0f - (3.0f - 2.0f * q) * (q * q)) * ctx->highlight_detail_clamped * 0.36f;
    }
    const float c = ctx->threshold_clamped + j;
    const float w = ctx->softness_clamped * 0.08f + 0.0125f;
    const float lower = c - w;
    const float band = (c + w) - lower;
    const float m = (Clamp01(t) + halftone) * 0.5f;
    const float u = Clamp01((m - lower) / band);
    return (3.0f - 2.0f * u) * (u * u);
}

void RenderWorld8RowsReference(const RenderContext *ctx, int32_t first_row, int32_t end_row) {
    RenderRows<PF_Pixel8>(ctx, first_row, end_row);
}

void RenderWorld16RowsReference(const RenderContext *ctx, int32_t first_row, int32_t end_row) {
    RenderRows<PF_Pixel16>(ctx, first_row, end_row);
}

void RenderWorldFloatRowsReference(const RenderContext *ctx, int32_t first_row,
                                   int32_t end_row) {
    RenderRows<PF_PixelFloat>(ctx, first_row, end_row);
}
