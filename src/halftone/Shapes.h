// Ink coverage of every dot shape at a point of a cell.
#pragma once

#include <cstdint>

#include "halftone/ShapeKind.h"

namespace dwcore {

float SegmentDistanceSquared(float px, float py, float ax, float ay, float bx, float by);
float StarPolygonCoverage(float x, float y, float r, float w);
float HexagonCoverage(float x, float y, float r, float w);
float SevenSegmentCoverage(float x, float y, float r, float w, int32_t digit);
float ShapeCoverage(int32_t shape, float x, float y, float r, float w, int32_t column,
                    int32_t row, int32_t screen);

}  // namespace dwcore
