// The render core's shared formulas: their named constants, and the scalar
// (single float) form of the formulas written over a number type in
// NumberFormulas.inc.
//
// Rules for the formulas here and in the .inc files:
// - a formula is written once, over `Num`: a float here, a vector of floats
//   in the fast rows' kernel (rows/FastRowsKernel.inc includes the same
//   file once per instruction set, with its own Num and primitives);
// - the operations and their order are the result: the build does not
//   contract or reassociate, so the plain and the fast renderers give the
//   same bits only as long as both keep to the one text;
// - constants are named here, once, and mixed with a Num as plain floats
//   (a vector takes a float operand in every lane).
#pragma once

#include <cmath>
#include <cstdint>

#include "settings/RenderContext.h"

#if defined(__GNUC__) || defined(__clang__)
#define DW_FORMULA inline __attribute__((always_inline))
#else
#define DW_FORMULA inline
#endif

namespace dwcore {

// BT.709 luminance weights, applied to red, green and blue in that order.
constexpr float kLumaRed = 0.2126f;
constexpr float kLumaGreen = 0.7152f;
constexpr float kLumaBlue = 0.0722f;

// A stored channel's full value: 255 at 8 bits, 32768 at 16 bits (the
// host's 16-bit range), whose reciprocal 2^-15 is exact.
constexpr float kChannel8Max = 255.0f;
constexpr float kChannel16Max = 32768.0f;
constexpr float kChannel16Scale = 0x1p-15f;

// The float nearest 1/3 and 1/9: the means of three channels or taps and of
// a cell's nine taps.
constexpr float kOneThird = 0.33333334f;
constexpr float kOneNinth = 0.11111111f;

// Contrast turns the tone about mid-grey.
constexpr float kContrastPivot = 0.5f;

// PixelNoise: a 24-bit hash times the float nearest 1/16777215 (bits
// 0x33800001), so that the largest hash maps to exactly 1.
constexpr float kNoiseScale = 0x1.000002p-24f;
// Noise values are centred on 0 before they are scaled.
constexpr float kNoiseCentre = 0.5f;
// Noise streams: grain and Hard Mix jitter 0 (B&W) and 1 to 3 (red, green,
// blue); black wear 11.
constexpr int32_t kWearNoiseStream = 11;

// Grain moves each channel by up to this share of the grain strength.
constexpr float kChannelGrainShare = 0.3f;

// Hard Mix: the shadow lift below kShadowEnd (over kShadowSpan) and the
// highlight pull above kHighlightStart (over kHighlightSpan), each at most
// its detail control times kShadowLift / kHighlightPull; the threshold's
// band is softness x kHardMixSoftWidth + kHardMixMinWidth either side.
constexpr float kShadowStart = 0.18f;
constexpr float kShadowSpan = 0.64f;
constexpr float kShadowLift = 0.42f;
constexpr float kHighlightStart = 0.88f;
constexpr float kHighlightSpan = 0.7f;
constexpr float kHighlightPull = 0.36f;
constexpr float kHardMixSoftWidth = 0.08f;
constexpr float kHardMixMinWidth = 0.0125f;

// Black wear: noise x kWearNoiseGain - kWearNoiseFloor, below 0 none.
constexpr float kWearNoiseGain = 1.55f;
constexpr float kWearNoiseFloor = 0.62f;
// Paper tint: the colour of old paper that light areas move towards.
constexpr float kPaperRed = 0.92f;
constexpr float kPaperGreen = 0.84f;
constexpr float kPaperBlue = 0.66f;

// The scalar forms: the plain renderer's, the tone taps' and every per-value
// computation outside the vector kernel.
namespace scalar {

typedef float Num;

// The primitives NumberFormulas.inc is written with.
DW_FORMULA float Splat(float f) { return f; }
DW_FORMULA float Sel(bool m, float a, float b) { return m ? a : b; }
// a < b ? a : b and a > b ? a : b (b when either is NaN).
DW_FORMULA float Min(float a, float b) { return a < b ? a : b; }
DW_FORMULA float Max(float a, float b) { return a > b ? a : b; }
// v < lo ? lo : (v > hi ? hi : v): NaN passes through.
DW_FORMULA float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
DW_FORMULA float Clamp01(float v) { return Clamp(v, 0.0f, 1.0f); }
// |v|: the sign bit cleared (halftone/HalftoneFormulas.inc's primitive).
DW_FORMULA float Abs(float v) { return std::fabs(v); }
// Clamps to 0..hi and truncates toward zero; NaN counts as 0.
DW_FORMULA float TruncClamp(float v, float hi) {
    if (!(v >= 0.0f)) return 0.0f;
    if (v > hi) v = hi;
    return (float)(int32_t)v;
}

#include "settings/NumberFormulas.inc"

}  // namespace scalar

}  // namespace dwcore
