// The shapes' constant tables (read-only, shared by all threads).
#pragma once

#include <cstdint>

namespace dwcore {

// Vertices of the polygon shapes at radius 1, in drawing order: Star 2 (its
// even entries the outer points, the odd ones the inner points at 0.382,
// the first straight up) and Hexagon.
extern const float kStarUnitX[10];
extern const float kStarUnitY[10];
extern const float kHexagonUnitX[6];
extern const float kHexagonUnitY[6];

// The bit masks of the mask shapes. One word per row, row 0 at the top (-y);
// column 0 (-x) is bit 63.

extern const uint64_t kFlowerMaskRows[64];
extern const uint64_t kHeartMaskRows[64];

}  // namespace dwcore
