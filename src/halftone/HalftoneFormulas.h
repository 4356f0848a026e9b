// The halftone's shared formulas: their constants, and the scalar (single
// float) form of the formulas written over a number type in
// HalftoneFormulas.inc (the smooth edge of a dot or line). The fast rows'
// kernel includes the same .inc once per instruction set over its vectors;
// settings/Formulas.h says how.
#pragma once

#include <cstdint>

#include "settings/Formulas.h"
#include "settings/RenderContext.h"

// Edges whose ends are closer than this are a hard step at their start.
constexpr float kHardEdgeSpan = 1e-5f;

namespace scalar {

#include "halftone/HalftoneFormulas.inc"

}  // namespace scalar
