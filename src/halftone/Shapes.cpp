// Ink coverage of every dot shape at a point (x, y) of a cell, in the cell's
// own lattice frame (+x along u, +y along v), for dot radius r and soft edge
// half-width w. Single precision throughout; the operation order is part of
// the result.
#include "halftone/Shapes.h"

#include <cmath>

#include "halftone/HalftoneFormulas.h"
#include "halftone/NumberDigit.h"
#include "halftone/ShapeTables.h"

namespace dwcore {

// Standard seven-segment codes of 0..9: bit 0 = a (top), 1 = b (upper
// right), 2 = c (lower right), 3 = d (bottom), 4 = e (lower left),
// 5 = f (upper left), 6 = g (middle).
const uint8_t kDigitSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66,
                                    0x6D, 0x7D, 0x07, 0x7F, 0x6F};
// Segment boxes a..g in units of r: centre x, centre y, half x, half y.
const float kSegmentBoxes[7][4] = {
    {0.0f, -0.76f, 0.44f, 0.10f},  {0.52f, -0.38f, 0.10f, 0.34f},
    {0.52f, 0.38f, 0.10f, 0.34f},  {0.0f, 0.76f, 0.44f, 0.10f},
    {-0.52f, 0.38f, 0.10f, 0.34f}, {-0.52f, -0.38f, 0.10f, 0.34f},
    {0.0f, 0.0f, 0.44f, 0.10f}};

namespace {

using scalar::Clamp;
using scalar::EdgeCover;

inline float MaxF(float a, float b) {
    return a < b ? b : a;
}

inline float MinF(float a, float b) {
    return b < a ? b : a;
}

// 1 inside e - w, 0 outside e + w, 0.5 on the edge.
inline float EdgeCoverage(float e, float w, float t) {
    return EdgeCover(e - w, e + w, t);
}

float CircleCoverage(float x, float y, float r, float w) {
    float inner = r - w;
    float outer = r + w;
    float d2 = x * x + y * y;
    if (inner > 0.0f && d2 <= inner * inner) {
        return 1.0f;
    }
    if (d2 >= outer * outer) {
        return 0.0f;
    }
    return EdgeCoverage(r, w, std::sqrt(d2));
}

float SquareCoverage(float x, float y, float r, float w) {
    return EdgeCover(-w, w, MaxF(std::fabs(x), std::fabs(y)) - r);
}

// A bar along u, 2r long and 2t thick.
float BarCoverage(float x, float y, float r, float w) {
    float t = BarHalfThickness(r, w);
    return EdgeCover(-w, w, MaxF(std::fabs(x) - r, std::fabs(y) - t));
}

// Five rounded lobes, one tip on +x.
float RoundStarCoverage(float x, float y, float r, float w) {
    float d = std::sqrt(x * x + y * y);
    float theta = std::atan2(y, x);
    float radius = RoundStarRadius(theta, r);
    return EdgeCoverage(radius, w, d);
}

// Even-odd inside test and distance to the outline (capped at r).
float PolygonCoverage(float x, float y, float r, float w, const float *unit_x,
                      const float *unit_y, int n) {
    float m = r * r;
    bool inside = false;
    for (int i = 0; i < n; ++i) {
        int p = i == 0 ? n - 1 : i - 1;
        float ax = r * unit_x[p];
        float ay = r * unit_y[p];
        float bx = r * unit_x[i];
        float by = r * unit_y[i];
        if ((y < by) != (y < ay) && x < (y - by) * (ax - bx) / (ay - by) + bx) {
            inside = !inside;
        }
        m = MinF(m, SegmentDistanceSquared(x, y, ax, ay, bx, by));
    }
    float sd = std::sqrt(m);
    if (inside) {
        sd = -sd;
    }
    return EdgeCover(-w, w, sd);
}

// Bilinear interpolation of a 64 x 64 bit mask stretched over |x|, |y| < r.
float MaskCoverage(float x, float y, float r, const uint64_t *rows) {
    float fx = x / (2.0f * r) + 0.5f;
    float fy = y / (2.0f * r) + 0.5f;
    // Written so that NaN also falls outside.
    if (!(fx > 0.0f && fx < 1.0f && fy > 0.0f && fy < 1.0f)) {
        return 0.0f;
    }
    float X = fx * 63.0f;
    float Y = fy * 63.0f;
    float colf = std::floor(X);
    float rowf = std::floor(Y);
    int32_t col = (int32_t)colf;  // 0..62: fx, fy lie strictly inside (0, 1)
    int32_t row = (int32_t)rowf;
    float a = X - colf;
    float b = Y - rowf;
    auto bit = [rows](int32_t rw, int32_t cl) -> float {
        if (rw > 63 || cl > 63) {
            return 0.0f;
        }
        return ((rows[rw] >> (63 - cl)) & 1u) ? 1.0f : 0.0f;
    };
    return (bit(row, col) * (1.0f - a) + bit(row, col + 1) * a) * (1.0f - b) +
           (bit(row + 1, col) * (1.0f - a) + bit(row + 1, col + 1) * a) * b;
}

// Equilateral triangle of circumradius r, one vertex on +y, flat top edge.
float TriangleCoverage(float x, float y, float r, float w) {
    float d = std::sqrt(x * x + y * y);
    float theta = std::atan2(y, x);
    float radius = TriangleRadius(theta, r);
    return EdgeCoverage(radius, w, d);
}

}  // namespace

float BarHalfThickness(float r, float w) {
    return MaxF(w, 0.22f * r);
}

float RoundStarRadius(float theta, float r) {
    return r * (0.65f + 0.35f * std::cos(5.0f * theta));
}

float TriangleRadius(float theta, float r) {
    float phi = theta + 1.5707964f + 1.0471976f;
    phi = phi - std::floor(phi / 2.0943952f) * 2.0943952f;
    return r * 0.49999997f / std::cos(phi - 1.0471976f);
}

bool SevenSegmentBox(int32_t digit, int32_t segment, float r, float box[4]) {
    if (digit < 0 || digit > 9 || segment < 0 || segment > 6 ||
        !(kDigitSegments[digit] & (1u << segment))) {
        return false;
    }
    for (int k = 0; k < 4; ++k) {
        box[k] = kSegmentBoxes[segment][k] * r;
    }
    return true;
}

float SegmentDistanceSquared(float px, float py, float ax, float ay, float bx, float by) {
    float dx = bx - ax;
    float dy = by - ay;
    float len = dx * dx + dy * dy;
    float s = 0.0f;
    if (len > 1e-6f) {
        s = Clamp(((px - ax) * dx + (py - ay) * dy) / len, 0.0f, 1.0f);
    }
    float ex = px - (ax + s * dx);
    float ey = py - (ay + s * dy);
    return ex * ex + ey * ey;
}

float StarPolygonCoverage(float x, float y, float r, float w) {
    return PolygonCoverage(x, y, r, w, kStarUnitX, kStarUnitY, 10);
}

float HexagonCoverage(float x, float y, float r, float w) {
    return PolygonCoverage(x, y, r, w, kHexagonUnitX, kHexagonUnitY, 6);
}

float SevenSegmentCoverage(float x, float y, float r, float w, int32_t digit) {
    if (digit < 0 || digit > 9) {
        return 0.0f;
    }
    unsigned code = kDigitSegments[digit];
    float result = 0.0f;
    for (int s = 0; s < 7; ++s) {
        if (!(code & (1u << s))) {
            continue;
        }
        const float *b = kSegmentBoxes[s];
        float k = MaxF(std::fabs(x - b[0] * r) - b[2] * r, std::fabs(y - b[1] * r) - b[3] * r);
        float cov = EdgeCover(-w, w, k);
        result = MaxF(result, cov);
    }
    return result;
}

float ShapeCoverage(int32_t shape, float x, float y, float r, float w, int32_t column,
                    int32_t row, int32_t screen) {
    // Written so that a NaN radius also draws nothing.
    if (!(r > 0.0f)) {
        return 0.0f;
    }
    switch (shape) {
    case Square:
        return SquareCoverage(x, y, r, w);
    case Line:
        return BarCoverage(x, y, r, w);
    case Star:
        return RoundStarCoverage(x, y, r, w);
    case Star2:
        return StarPolygonCoverage(x, y, r, w);
    case Hexagon:
        return HexagonCoverage(x, y, r, w);
    case Flower:
        return MaskCoverage(x, y, r, kFlowerMaskRows);
    case Number:
        return SevenSegmentCoverage(x, y, r, w, NumberDigit<HashWord>(column, row, screen));
    case Triangle:
        return TriangleCoverage(x, y, r, w);
    case Heart:
        return MaskCoverage(x, y, r, kHeartMaskRows);
    default:
        return CircleCoverage(x, y, r, w);
    }
}

}  // namespace dwcore
