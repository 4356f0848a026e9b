// The row renderers the frame render runs: the fast ones, on the best
// instruction set of this processor. ReferenceRows.cpp holds the plain form
// they are tested against.
#include "RowRenderers.h"

#include "FastRows.h"

namespace {

int32_t Isa() {
    static const int32_t isa = FastRowsDefaultIsa();
    return isa;
}

}  // namespace

void RenderWorld8Rows(const RenderContext *ctx, int32_t first_row, int32_t end_row) {
    RenderWorld8RowsFast(ctx, first_row, end_row, Isa());
}

void RenderWorld16Rows(const RenderContext *ctx, int32_t first_row, int32_t end_row) {
    RenderWorld16RowsFast(ctx, first_row, end_row, Isa());
}

void RenderWorldFloatRows(const RenderContext *ctx, int32_t first_row, int32_t end_row) {
    RenderWorldFloatRowsFast(ctx, first_row, end_row, Isa());
}
