// Paper fraction of an output pixel on one halftone screen.
#pragma once

#include <cstdint>

#include "settings/RenderContext.h"
#include "halftone/CellCache.h"

namespace dwcore {

// The shape cell (column, row) draws: the Shape, or its place in the mixed
// shapes' sequence.
int32_t CellShape(const RenderContext *ctx, int32_t column, int32_t row);
// True when the screens are continuous lines (one per lattice row) rather
// than a dot per cell.
bool ContinuousLines(const RenderContext *ctx);
// A dot inks only the points whose lattice offsets from its cell centre are
// both below this (the raster looks at the four cells nearest a point, so a
// dot larger than its cell is cut off at the next cells' far edges).
inline float CellDotClip(const RenderContext *ctx) { return ctx->cell_px; }

float HalftoneValue(const RenderContext *ctx, int32_t x, int32_t y, int32_t screen,
                    HalftoneCellCache *cache);
float AddCellCoverage(const RenderContext *ctx, float u, float v, int32_t column, int32_t row,
                      int32_t screen, HalftoneCellCache *cache);

}  // namespace dwcore
