// Paper fraction of an output pixel on one halftone screen.
#pragma once

#include <cstdint>

#include "settings/RenderContext.h"
#include "halftone/CellCache.h"

namespace dwcore {

float HalftoneValue(const RenderContext *ctx, int32_t x, int32_t y, int32_t screen,
                    HalftoneCellCache *cache);
float AddCellCoverage(const RenderContext *ctx, float u, float v, int32_t column, int32_t row,
                      int32_t screen, HalftoneCellCache *cache);

}  // namespace dwcore
