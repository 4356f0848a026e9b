// The row renderers the frame render runs: the fast ones, on the best
// instruction set of this processor. ReferenceRows.cpp holds the plain form
// they are tested against.
#include "RowRenderers.h"

#include "FastRows.h"

namespace {

int32_t BestIsa() {
    static const int32_t isa = FastRowsDefaultIsa();
    return isa;
}

// Sixteen lanes pay off where the cells are large or their radii come from
// grids: a block of small cells crosses so many that looking their radii up
// cell by cell, which does not widen, dominates (Cell Size 2 at 1080p with
// the table: 150 ms on AVX-512 against 108 ms on AVX2; from a grid, 16 ms
// against 24 ms).
int32_t Isa(const RenderContext *ctx, int32_t first_row, int32_t end_row) {
    const int32_t isa = BestIsa();
    if (isa == kFastRowsAvx512 && !(ctx->cell_px >= kAvx512MinCellPx) &&
        !FastRowsRadiusGrids(ctx, first_row, end_row, 16))
        return kFastRowsAvx2;
    return isa;
}

}  // namespace

void RenderWorld8Rows(const RenderContext *ctx, int32_t first_row, int32_t end_row) {
    RenderWorld8RowsFast(ctx, first_row, end_row, Isa(ctx, first_row, end_row));
}

void RenderWorld16Rows(const RenderContext *ctx, int32_t first_row, int32_t end_row) {
    RenderWorld16RowsFast(ctx, first_row, end_row, Isa(ctx, first_row, end_row));
}

void RenderWorldFloatRows(const RenderContext *ctx, int32_t first_row, int32_t end_row) {
    RenderWorldFloatRowsFast(ctx, first_row, end_row, Isa(ctx, first_row, end_row));
}
