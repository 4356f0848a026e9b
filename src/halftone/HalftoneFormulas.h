// The halftone's shared formulas: their constants, and the scalar (single
// float) form of the formulas written over a number type in
// HalftoneFormulas.inc (the smooth edge of a dot or line, the cell centres,
// the image point of a lattice point, and the tone taps of a cell and of a
// continuous line). The fast rows' kernel includes the same .inc once per
// instruction set over its vectors; settings/Formulas.h says how.
#pragma once

#include <cstdint>

#include "settings/Formulas.h"
#include "settings/RenderContext.h"

namespace dwcore {

// Edges whose ends are closer than this are a hard step at their start.
constexpr float kHardEdgeSpan = 1e-5f;

// A cell's nine tone taps, in the order they are summed: row by row
// (q = -1, 0, 1 tap spacings along the screen's v), each row from p = -1 to
// p = 1 tap spacings along u. Padded with the centre to sixteen entries, so
// that a vector of eight or sixteen lanes can be loaded from them (a lane
// past the ninth reads the centre, and its tone is not summed).
constexpr int32_t kCellTaps = 9;
alignas(64) constexpr float kCellTapP[16] = {-1.0f, 0.0f, 1.0f, -1.0f, 0.0f, 1.0f,
                                             -1.0f, 0.0f, 1.0f, 0.0f,  0.0f, 0.0f,
                                             0.0f,  0.0f, 0.0f, 0.0f};
alignas(64) constexpr float kCellTapQ[16] = {-1.0f, -1.0f, -1.0f, 0.0f, 0.0f, 0.0f,
                                             1.0f,  1.0f,  1.0f,  0.0f, 0.0f, 0.0f,
                                             0.0f,  0.0f,  0.0f,  0.0f};

namespace scalar {

#include "halftone/HalftoneFormulas.inc"

}  // namespace scalar

}  // namespace dwcore
