// Ink coverage of every dot shape at a point of a cell.
#pragma once

#include <cstdint>

#include "halftone/ShapeKind.h"

namespace dwcore {

// The half thickness of the bar a Line cell draws among mixed shapes.
float BarHalfThickness(float r, float w);
// The outline radius at polar angle theta (atan2(y, x), lattice frame) of the
// round five-lobed star and of the triangle, for dot radius r.
float RoundStarRadius(float theta, float r);
float TriangleRadius(float theta, float r);
// Segment `segment` (0..6, a..g) of `digit`'s seven-segment figure for dot
// radius r: false when the digit does not light it, else its box as centre
// x, centre y, half x, half y (times r, lattice frame).
bool SevenSegmentBox(int32_t digit, int32_t segment, float r, float box[4]);
float SegmentDistanceSquared(float px, float py, float ax, float ay, float bx, float by);
float StarPolygonCoverage(float x, float y, float r, float w);
float HexagonCoverage(float x, float y, float r, float w);
float SevenSegmentCoverage(float x, float y, float r, float w, int32_t digit);
float ShapeCoverage(int32_t shape, float x, float y, float r, float w, int32_t column,
                    int32_t row, int32_t screen);

}  // namespace dwcore
