// A second, plain double-precision computation of every dot shape, written
// from the geometric descriptions, for comparing against the library within
// a small tolerance.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "halftone/IntHash.h"
#include "halftone/ShapeTables.h"

namespace ref {

using namespace dwcore;

const double kPi = 3.14159265358979323846;

// Cubic ramp from 0 at e0 to 1 at e1, clamped outside. Smooth(0, 1, 0.25) is 0.0625 * 2.5 =
// 0.15625. Edges closer than 1e-5 become a hard step, which avoids dividing by nearly zero.
inline double Smooth(double e0, double e1, double t) {
    if (std::fabs(e1 - e0) < 1e-5) return t >= e0 ? 1.0 : 0.0;
    double q = std::min(1.0, std::max(0.0, (t - e0) / (e1 - e0)));
    return q * q * (3.0 - 2.0 * q);
}

// Coverage of a soft edge at signed distance sd (negative inside).
inline double Edge(double sd, double w) {
    // Gives 1 at sd = -w, 0.5 on the outline and 0 at sd = w, so w is half the width of the soft
    // band.
    return 1.0 - Smooth(-w, w, sd);
}

// Projects the point onto the segment and clamps to its ends. From (5, 4) to the segment (0,
// 0)-(2, 0), s clamps to 1 and the distance is 5. A segment of almost no length counts as the
// point a.
inline double SegDist(double px, double py, double ax, double ay, double bx, double by) {
    double dx = bx - ax, dy = by - ay, len = dx * dx + dy * dy;
    double s = len > 1e-6 ? std::min(1.0, std::max(0.0, ((px - ax) * dx + (py - ay) * dy) / len)) : 0.0;
    double ex = px - ax - s * dx, ey = py - ay - s * dy;
    return std::sqrt(ex * ex + ey * ey);
}

// Ray casting towards +x; distance to the outline capped at r.
inline double Polygon(double x, double y, double r, double w, const double *vx,
                      const double *vy, int n) {
    bool inside = false;
    double dist = r;
    for (int i = 0, p = n - 1; i < n; p = i++) {
        double ax = r * vx[p], ay = r * vy[p], bx = r * vx[i], by = r * vy[i];
        // The strict comparison on both ends counts a shared vertex once and skips horizontal
        // edges, so by - ay is never zero in the division.
        if ((ay > y) != (by > y) && x < ax + (y - ay) * (bx - ax) / (by - ay)) inside = !inside;
        dist = std::min(dist, SegDist(x, y, ax, ay, bx, by));
    }
    return Edge(inside ? -dist : dist, w);
}

// Maps the square of half-side r onto a 64 by 64 bit mask and blends the four nearest bits. At x =
// 0, X is 31.5, halfway between columns 31 and 32. The softness comes from this blend alone; no
// edge width is involved.
inline double Mask(double x, double y, double r, const uint64_t *rows) {
    double fx = x / (2 * r) + 0.5, fy = y / (2 * r) + 0.5;
    if (fx <= 0 || fx >= 1 || fy <= 0 || fy >= 1) return 0.0;
    double X = fx * 63, Y = fy * 63;
    int c = (int)std::floor(X), rw = (int)std::floor(Y);
    double a = X - c, b = Y - rw;
    auto bit = [&](int rr, int cc) -> double {
        // A column above 63 would make the shift count below negative, so it reads as empty. The
        // top bit of each row is column 0.
        if (rr > 63 || cc > 63) return 0.0;
        return (double)((rows[rr] >> (63 - cc)) & 1u);
    };
    return (1 - b) * ((1 - a) * bit(rw, c) + a * bit(rw, c + 1)) +
           b * ((1 - a) * bit(rw + 1, c) + a * bit(rw + 1, c + 1));
}

template <class Word>
int Digit(int32_t column, int32_t row, int32_t screen) {
    // The screen number changes the seed, so one cell can show different digits on different
    // screens. Scaling yields 1 to 9: a hash of 8388608 gives 4.5, floored to 4, hence 5. A hash
    // of 16777215 would give 10 without the cap at 8.
    double q = IntHash24<Word>(column, row, screen * 17 + 97);
    return (int)std::min(8.0, std::floor(q / 16777215.0 * 9.0)) + 1;
}

// Which segments a..g each digit lights, spelled out.
inline bool SegmentLit(int digit, int segment) {
    static const char *lit[10] = {"abcdef", "bc",    "abdeg", "abcdg",   "bcfg",
                                  "acdfg",  "acdefg", "abc",  "abcdefg", "abcdfg"};
    for (const char *p = lit[digit]; *p; ++p)
        if (*p - 'a' == segment) return true;
    return false;
}

inline double Digit7(double x, double y, double r, double w, int digit) {
    // Each row holds centre x, centre y, half width and half height as fractions of r, in segment
    // order a to g. Negative y is up, as image rows grow downwards.
    static const double box[7][4] = {{0, -0.76, 0.44, 0.10},   {0.52, -0.38, 0.10, 0.34},
                                     {0.52, 0.38, 0.10, 0.34},  {0, 0.76, 0.44, 0.10},
                                     {-0.52, 0.38, 0.10, 0.34}, {-0.52, -0.38, 0.10, 0.34},
                                     {0, 0, 0.44, 0.10}};
    double best = 0.0;
    for (int s = 0; s < 7; ++s) {
        if (!SegmentLit(digit, s)) continue;
        double k = std::max(std::fabs(x - box[s][0] * r) - box[s][2] * r,
                            std::fabs(y - box[s][1] * r) - box[s][3] * r);
        // Taking the largest value instead of the sum keeps the soft rims of neighbouring segments
        // from adding up.
        best = std::max(best, Edge(k, w));
    }
    return best;
}

// Coverage of shape at (x, y) for radius r, edge half-width w.
template <class Word>
double Shape(int shape, double x, double y, double r, double w, int32_t column, int32_t row,
             int32_t screen) {
    static const double star_x[10] = {0.0,         0.224514,  0.95105654,  0.36332738,
                                      0.58778524,  0.0,       -0.58778524, -0.36332738,
                                      -0.95105654, -0.224514};
    static const double star_y[10] = {-1.0,     -0.309017, -0.309017, 0.11803399, 0.809017,
                                      0.382,    0.809017,  0.11803399, -0.309017, -0.309017};
    double hex_x[6], hex_y[6];
    for (int k = 0; k < 6; ++k) {
        hex_x[k] = std::cos(k * kPi / 3);
        hex_y[k] = std::sin(k * kPi / 3);
    }
    // Without this exit a zero radius would still ink the centre, since Edge(0, w) is 0.5, and the
    // masks would divide by zero.
    if (r <= 0) return 0.0;
    double d = std::hypot(x, y), theta = std::atan2(y, x);
    switch (shape) {
    case 2:
        return Edge(std::max(std::fabs(x), std::fabs(y)) - r, w);
    case 3:
        // The bar's half thickness never drops below w: at w = 0.84, r = 10 gives 2.2, but r = 2
        // gives 0.84 instead of 0.44.
        return Edge(std::max(std::fabs(x) - r, std::fabs(y) - std::max(w, 0.22 * r)), w);
    case 4:
        // The outline swings between r at the five petal tips and 0.3 r between them. The distance
        // is measured along the ray from the centre, not to the nearest outline point.
        return Edge(d - r * (0.65 + 0.35 * std::cos(5 * theta)), w);
    case 5:
        return Polygon(x, y, r, w, star_x, star_y, 10);
    case 6:
        return Polygon(x, y, r, w, hex_x, hex_y, 6);
    case 7:
        return Mask(x, y, r, kFlowerMaskRows);
    case 8:
        return Digit7(x, y, r, w, Digit<Word>(column, row, screen));
    case 9: {
        // Boundary radius along theta: the nearest of the three edge lines,
        // each r/2 from the centre, normals at -90, 30 and 150 degrees.
        double c = -1.0;
        // The normals are 120 degrees apart, so one is within 60 degrees of theta and c ends at
        // 0.5 or more. The boundary thus runs from r / 2 at an edge's middle to r at a corner.
        for (double n : {-90.0, 30.0, 150.0}) c = std::max(c, std::cos(theta - n * kPi / 180));
        return Edge(d - 0.5 * r / c, w);
    }
    case 10:
        return Mask(x, y, r, kHeartMaskRows);
    default:
        return Edge(d - r, w);
    }
}

}  // namespace ref
