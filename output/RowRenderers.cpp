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

// Sixteen lanes pay off where the cells are large: a block of small cells
// crosses so many that the per-cell work, which does not widen, dominates
// (Cell Size 2 at 1080p: 150 ms on AVX-512 against 108 ms on AVX2).
int32_t Isa(const RenderContext *ctx) {
    const int32_t isa = BestIsa();
    if (isa == kFastRowsAvx512 && !(ctx->cell_px >= kAvx512MinCellPx)) return kFastRowsAvx2;
    return isa;
}

}  // namespace

void RenderWorld8Rows(const RenderContext *ctx, int32_t first_row, int32_t end_row) {
    RenderWorld8RowsFast(ctx, first_row, end_row, Isa(ctx));
}

void RenderWorld16Rows(const RenderContext *ctx, int32_t first_row, int32_t end_row) {
    RenderWorld16RowsFast(ctx, first_row, end_row, Isa(ctx));
}

void RenderWorldFloatRows(const RenderContext *ctx, int32_t first_row, int32_t end_row) {
    RenderWorldFloatRowsFast(ctx, first_row, end_row, Isa(ctx));
}
