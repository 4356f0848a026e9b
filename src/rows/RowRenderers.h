// Row renderers of the three pixel depths.
#pragma once

#include <cstdint>

#include "settings/RenderContext.h"

namespace dwcore {

typedef void (*RowRenderer)(const RenderContext *ctx, int32_t first_row, int32_t end_row);

float HardMixValue(const RenderContext *ctx, float halftone, float tone, int x, int y, int stream);
void RenderWorld8Rows(const RenderContext *ctx, int32_t first_row, int32_t end_row);
void RenderWorld16Rows(const RenderContext *ctx, int32_t first_row, int32_t end_row);
void RenderWorldFloatRows(const RenderContext *ctx, int32_t first_row, int32_t end_row);
// The one of the three for the pixels of `format`.
RowRenderer RowRendererFor(PF_PixelFormat format);

}  // namespace dwcore
