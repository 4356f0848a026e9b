// The outlines of the dots and lines the raster draws, for writers of vector
// files: which cells of a screen can show on a picture, a cell's dot (centre,
// radius, shape), the outline of every shape at a radius, a continuous line's
// outline along a lattice row, and lattice points back to image points
// through the wave. Every value comes from the raster's own functions (the
// lattice, the tone taps, the shapes' radius functions and tables), so the
// two agree; nothing here runs per pixel.
#pragma once

#include <cstdint>
#include <vector>

#include "settings/RenderContext.h"

namespace dwcore {

struct OutlinePoint {
    float x, y;
};
// A closed outline. Ink lies on the left going round (counter-clockwise in
// the lattice frame, +x along u, +y along v); a hole goes the other way, so
// that rings filled with the nonzero rule give the union of the dots.
using OutlineRing = std::vector<OutlinePoint>;

// The cells of screen `screen` whose dots can reach the picture of
// width x height pixels: columns range[0]..range[1], rows range[2]..range[3]
// (inclusive). False when the frame's constants are not finite or the range
// is beyond 32 bits.
bool ScreenCellRange(const RenderContext *ctx, int32_t screen, float width, float height,
                     int32_t range[4]);

// One cell's dot: its centre in the lattice (u, v), its radius (0: no dot)
// and its shape.
struct CellDot {
    float u, v;
    float radius;
    int32_t shape;
};
CellDot CellDotOf(const RenderContext *ctx, int32_t column, int32_t row, int32_t screen);

// The outline of `shape` at radius r (soft edge half width w, which only the
// bar's thickness reads), about the cell centre, in the lattice frame, added
// to *rings. The polygon shapes (square, bar, triangle, Star 2, hexagon, the
// digits' segments) are their exact corners; the circle and the round star,
// curves, are polygons whose vertices lie on the curve, no vertex gap more
// than `tolerance` from it; the mask shapes (flower, heart) are the half
// coverage line of their bilinear mask, traced across each mask cell.
void ShapeOutline(int32_t shape, float r, float w, int32_t column, int32_t row, int32_t screen,
                  float tolerance, std::vector<OutlineRing> *rings);

// The ink the raster's soft edge adds to a dot of radius r, edge half width
// w, beyond the hard outline at r (in square lattice units): the circle's
// coverage (EdgeCover across r - w .. r + w) integrated over the plane, less
// pi r^2. About 0.63 w^2 once r passes w, more for smaller dots, whose soft
// edge reaches their centre. A vector writer grows an outline of area A by
// sqrt(1 + extra / A) to lay the same ink.
float SoftEdgeExtraInk(float r, float w);

// Screen `screen`'s continuous line on lattice row `row`, from u0 to u1, its
// half width sampled every `step` along u (kept below the raster's reach of a
// line, CellDotClip), as one ring in the lattice frame.
void ContinuousLineOutline(const RenderContext *ctx, int32_t row, int32_t screen, float u0,
                           float u1, float step, OutlineRing *ring);

// The image point of lattice point (u, v) of screen `screen`: where the
// raster draws what lies at (u, v) of the lattice. With the wave, the point
// whose waved lattice point is (u, v), found by Newton's method to within
// `tolerance` (lattice units); false when it does not converge there (a wave
// strong enough to fold the screen).
bool LatticeToImage(const RenderContext *ctx, int32_t screen, float u, float v, float tolerance,
                    float *x, float *y);

}  // namespace dwcore
