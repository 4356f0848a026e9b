// The fast row renderers: the same pixels as the plain ones in
// ReferenceRows.cpp, eight or sixteen pixels at a time.
#pragma once

#include <cstdint>

#include "settings/RenderContext.h"

namespace dwcore {

// Instruction sets the fast renderers are compiled for. The baseline build
// runs on every processor of the target; the AVX2 build (eight pixels at a
// time) and the AVX-512 build (sixteen) are chosen at run time where the
// processor has them (x86-64 outside Windows only).
enum FastRowsIsa : int32_t { kFastRowsBaseline = 0, kFastRowsAvx2 = 1, kFastRowsAvx512 = 2 };

// Cell size (pixels) from which the AVX-512 build is the faster one; below
// it, only where every screen's radii come from a grid.
constexpr float kAvx512MinCellPx = 15.0f;

// True when `isa` is compiled in and this processor runs it.
bool FastRowsIsaSupported(int32_t isa);
// The best supported instruction set.
int32_t FastRowsDefaultIsa();
// Whether rows first_row .. end_row - 1 draw every screen's dots from a
// radius grid, for blocks of `lanes` pixels.
bool FastRowsRadiusGrids(const RenderContext *ctx, int32_t first_row, int32_t end_row,
                         int32_t lanes);

// Rows first_row .. end_row - 1 of pixels of type Pixel (PF_Pixel8,
// PF_Pixel16 or PF_PixelFloat) on instruction set `isa`; a world whose format
// stores another pixel type takes the plain path.
template <class Pixel>
void FastRows(const RenderContext *ctx, int32_t first_row, int32_t end_row, int32_t isa);

void RenderWorld8RowsFast(const RenderContext *ctx, int32_t first_row, int32_t end_row,
                          int32_t isa);
void RenderWorld16RowsFast(const RenderContext *ctx, int32_t first_row, int32_t end_row,
                           int32_t isa);
void RenderWorldFloatRowsFast(const RenderContext *ctx, int32_t first_row, int32_t end_row,
                              int32_t isa);

}  // namespace dwcore
