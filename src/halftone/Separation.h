// The process-colour separation of a source pixel, as the tone taps of the
// CMYK screens read it.
#pragma once

#include <cstdint>

#include "settings/RenderContext.h"

// The tone that CMYK screen `screen` (kScreenCyan .. kScreenBlack) samples
// from a pixel whose red, green and blue are r, g, b, each already clamped to
// 0..1: 1 minus that screen's ink, with
//   K = 1 - max(R, G, B),
//   C = (1 - R - K) / (1 - K), M and Y alike from G and B,
//   C = M = Y = 0 where K = 1.
// The channel that is the largest gives exactly no ink (1 - R rounds as K
// does), so red prints no cyan and any grey prints black alone.
inline float SeparatedTone(float r, float g, float b, int32_t screen) {
    const float rg = r > g ? r : g;
    const float largest = rg > b ? rg : b;
    const float k = 1.0f - largest;
    if (screen == kScreenBlack) return 1.0f - k;
    if (!(k < 1.0f)) return 1.0f;
    const float v = screen == kScreenCyan ? r : (screen == kScreenMagenta ? g : b);
    return 1.0f - ((1.0f - v) - k) / (1.0f - k);
}
