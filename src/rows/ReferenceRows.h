// The plain per-pixel row renderers, kept as the exactness oracle of the
// fast ones: same arguments, same output bytes, written step by step.
#pragma once

#include <cstdint>

#include "rows/RowRenderers.h"

namespace dwcore {

// Rows first_row .. end_row - 1 of pixels of type Pixel (PF_Pixel8,
// PF_Pixel16 or PF_PixelFloat).
template <class Pixel>
void ReferenceRows(const RenderContext *ctx, int32_t first_row, int32_t end_row);

void RenderWorld8RowsReference(const RenderContext *ctx, int32_t first_row, int32_t end_row);
void RenderWorld16RowsReference(const RenderContext *ctx, int32_t first_row, int32_t end_row);
void RenderWorldFloatRowsReference(const RenderContext *ctx, int32_t first_row,
                                   int32_t end_row);

}  // namespace dwcore
