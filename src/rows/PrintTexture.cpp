// Print flaws: grain, black wear, paper tint.
// Pure functions of the pixel position and the frame's constants.
#include "rows/PrintTexture.h"

#include "halftone/IntHash.h"

namespace {

inline float ClampF(float v, float lo, float hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

}  // namespace

float PixelNoise(int x, int y, int stream) {
    // 0x1.000002p-24f is the float nearest 1/16777215 (bits 0x33800001), so
    // the largest hash maps to exactly 1.
    return (float)IntHash24<HashWord>(x, y, stream) * 0x1.000002p-24f;
}

void ApplyChannelGrain(const RenderContext *ctx, int x, int y, float &red, float &green,
                       float &blue) {
    if (!ctx->use_grain) {
        return;
    }
    float g = ctx->grain_strength;
    red = ClampF(red + (PixelNoise(x, y, 1) - 0.5f) * g * 0.3f, 0.0f, 1.0f);
    green = ClampF(green + (PixelNoise(x, y, 2) - 0.5f) * g * 0.3f, 0.0f, 1.0f);
    blue = ClampF(blue + (PixelNoise(x, y, 3) - 0.5f) * g * 0.3f, 0.0f, 1.0f);
}

void ApplyPrintTexture(const RenderContext *ctx, int x, int y, float &red, float &green,
                       float &blue) {
    if (ctx->black_wear_strength > 0.0f) {
        float n = PixelNoise(x, y, 11) * 1.55f - 0.62f;
        if (n < 0.0f) {
            n = 0.0f;
        }
        float k = n * ctx->black_wear_strength;
        red = ClampF(red + (1.0f - red) * k, 0.0f, 1.0f);
        green = ClampF(green + (1.0f - green) * k, 0.0f, 1.0f);
        blue = ClampF(blue + (1.0f - blue) * k, 0.0f, 1.0f);
    }
    if (ctx->paper_tint_clamped > 0.0f) {
        float l = ClampF((red + green + blue) * 0.33333334f, 0.0f, 1.0f);
        float k = ctx->paper_tint_clamped * l;
        red = red + (0.92f - red) * k;
        green = green + (0.84f - green) * k;
        blue = blue + (0.66f - blue) * k;
    }
}
