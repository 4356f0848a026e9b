// Print flaws: grain, black wear and paper tint; and the scalar form of the
// output stage's formulas (PixelFormulas.inc).
#pragma once

#include <cstdint>

#include "settings/Formulas.h"
#include "settings/RenderContext.h"

namespace dwcore {

float PixelNoise(int x, int y, int stream);
void ApplyChannelGrain(const RenderContext *ctx, int x, int y, float &red, float &green,
                       float &blue);
void ApplyPrintTexture(const RenderContext *ctx, int x, int y, float &red, float &green,
                       float &blue);

namespace scalar {

DW_FORMULA float Noise(int32_t x, int32_t y, int32_t stream) { return PixelNoise(x, y, stream); }

#include "rows/PixelFormulas.inc"

}  // namespace scalar

}  // namespace dwcore
