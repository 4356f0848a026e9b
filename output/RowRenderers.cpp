// The row renderers the frame render runs.
#include "RowRenderers.h"

#include "ReferenceRows.h"

void RenderWorld8Rows(const RenderContext *ctx, int32_t first_row, int32_t end_row) {
    RenderWorld8RowsReference(ctx, first_row, end_row);
}

void RenderWorld16Rows(const RenderContext *ctx, int32_t first_row, int32_t end_row) {
    RenderWorld16RowsReference(ctx, first_row, end_row);
}

void RenderWorldFloatRows(const RenderContext *ctx, int32_t first_row, int32_t end_row) {
    RenderWorldFloatRowsReference(ctx, first_row, end_row);
}
