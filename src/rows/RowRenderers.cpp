// The row renderers the frame render runs: the fast ones, on the best
// instruction set of this processor. ReferenceRows.cpp holds the plain form
// they are tested against.
#include "rows/RowRenderers.h"

#include <cstdlib>
#include <cstring>

#include "rows/FastRows.h"
#include "rows/ReferenceRows.h"
#include "settings/PixelDepth.h"

namespace dwcore {

namespace {

// The plain renderers, chosen in place of an instruction set.
constexpr int32_t kPlainRows = -1;

// The best instruction set of this processor, unless the environment
// variable DOTWEAVER_ROWS caps it: "plain" (the plain renderers),
// "baseline", "avx2" or "avx512" (never above what the processor runs).
// The pixels are the same on every choice; it is there to tell a fault of
// one build from the others, and for the fuzzer to reach each of them.
int32_t BestIsa() {
    static const int32_t isa = [] {
        const int32_t best = FastRowsDefaultIsa();
        const char *want = std::getenv("DOTWEAVER_ROWS");
        if (!want) return best;
        if (std::strcmp(want, "plain") == 0) return kPlainRows;
        if (std::strcmp(want, "baseline") == 0) return static_cast<int32_t>(kFastRowsBaseline);
        if (std::strcmp(want, "avx2") == 0) {
            return best < kFastRowsAvx2 ? best : static_cast<int32_t>(kFastRowsAvx2);
        }
        return best;
    }();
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

template <class Pixel>
void Rows(const RenderContext *ctx, int32_t first_row, int32_t end_row) {
    if (BestIsa() == kPlainRows) return ReferenceRows<Pixel>(ctx, first_row, end_row);
    FastRows<Pixel>(ctx, first_row, end_row, Isa(ctx, first_row, end_row));
}

}  // namespace

void RenderWorld8Rows(const RenderContext *ctx, int32_t first_row, int32_t end_row) {
    Rows<PF_Pixel8>(ctx, first_row, end_row);
}

void RenderWorld16Rows(const RenderContext *ctx, int32_t first_row, int32_t end_row) {
    Rows<PF_Pixel16>(ctx, first_row, end_row);
}

void RenderWorldFloatRows(const RenderContext *ctx, int32_t first_row, int32_t end_row) {
    Rows<PF_PixelFloat>(ctx, first_row, end_row);
}

RowRenderer RowRendererFor(PF_PixelFormat format) {
    return WithPixelType(format, [](auto tag) -> RowRenderer {
        return Rows<typename decltype(tag)::Pixel>;
    });
}

}  // namespace dwcore
