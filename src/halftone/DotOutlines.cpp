// The outlines of the raster's dots and lines (DotOutlines.h).
#include "halftone/DotOutlines.h"

#include <cmath>
#include <map>
#include <utility>

#include "halftone/CellLattice.h"
#include "halftone/HalftoneFormulas.h"
#include "halftone/NumberDigit.h"
#include "halftone/ShapeKind.h"
#include "halftone/ShapeTables.h"
#include "halftone/Shapes.h"
#include "halftone/ToneSampling.h"
#include "halftone/Wave.h"

namespace dwcore {

namespace {

constexpr float kPi = 3.14159265f;

// The number of vertices a closed curve of largest radius r needs so that
// the chord between two stays within `tolerance` of the arc.
int CurveVertices(float r, float tolerance, int at_least) {
    int n = at_least;
    if (r > tolerance && tolerance > 0.0f) {
        const float half = std::acos(1.0f - tolerance / r);
        if (half > 0.0f) n = (int)std::ceil(kPi / half);
    }
    if (n < at_least) n = at_least;
    return n > 4096 ? 4096 : n;
}

// A ring of the curve radius(theta) at n even steps of the angle.
template <class Radius>
void PolarRing(int n, Radius radius, std::vector<OutlineRing> *rings) {
    OutlineRing ring;
    ring.reserve(n);
    for (int k = 0; k < n; ++k) {
        const float theta = -kPi + 2.0f * kPi * (float)k / (float)n;
        const float rad = radius(theta);
        ring.push_back({rad * std::cos(theta), rad * std::sin(theta)});
    }
    rings->push_back(std::move(ring));
}

// An axis-aligned box about (cx, cy), counter-clockwise.
void BoxRing(float cx, float cy, float hx, float hy, std::vector<OutlineRing> *rings) {
    rings->push_back({{cx - hx, cy - hy}, {cx - hx, cy + hy}, {cx + hx, cy + hy},
                      {cx + hx, cy - hy}});
}

// ------------------------------------------------------------ mask tracing

// The half-coverage line of a 64 x 64 bit mask interpolated bilinearly (as
// MaskCoverage reads it), with the mask spanning -1..1 on both axes: marching
// squares over the grid of bits (with a border of empty bits), the crossing
// on each grid edge where the linear interpolation is one half, the crossings
// joined across each grid cell (a cell with two diagonal corners inked joins
// them) and chained into rings with the ink on their left.
std::vector<OutlineRing> TraceMask(const uint64_t *rows) {
    auto bit = [rows](int r, int c) -> int {
        if (r < 0 || c < 0 || r > 63 || c > 63) return 0;
        return (int)((rows[r] >> (63 - c)) & 1u);
    };
    // A crossing is named by its grid edge: the lower-left point's row and
    // column (from -1) and whether the edge runs along x (0) or y (1); each
    // bit differs on an edge, so every crossing is halfway along it.
    using Key = std::pair<std::pair<int, int>, int>;
    std::map<Key, Key> next;
    auto point = [](const Key &k) -> OutlinePoint {
        float col = (float)k.first.second, row = (float)k.first.first;
        if (k.second == 0) col += 0.5f; else row += 0.5f;
        return {col / 63.0f * 2.0f - 1.0f, row / 63.0f * 2.0f - 1.0f};
    };
    for (int r = -1; r < 64; ++r) {
        for (int c = -1; c < 64; ++c) {
            // Corners counter-clockwise in the lattice frame (+y down the
            // rows): (r, c), (r + 1, c), (r + 1, c + 1), (r, c + 1).
            const int cr[4] = {r, r + 1, r + 1, r};
            const int cc[4] = {c, c, c + 1, c + 1};
            const Key edge[4] = {{{r, c}, 1}, {{r + 1, c}, 0}, {{r, c + 1}, 1}, {{r, c}, 0}};
            int in[4];
            for (int k = 0; k < 4; ++k) in[k] = bit(cr[k], cc[k]);
            // Walking the corners in order, an edge going out of the ink
            // opens a stretch of outline that the next edge coming in closes.
            for (int k = 0; k < 4; ++k) {
                if (!(in[k] && !in[(k + 1) % 4])) continue;
                for (int m = 1; m < 4; ++m) {
                    const int e = (k + m) % 4;
                    if (!in[e] && in[(e + 1) % 4]) {
                        next[edge[k]] = edge[e];
                        break;
                    }
                }
            }
        }
    }
    std::vector<OutlineRing> rings;
    while (!next.empty()) {
        OutlineRing ring;
        Key k = next.begin()->first;
        for (;;) {
            auto it = next.find(k);
            if (it == next.end()) break;
            ring.push_back(point(k));
            k = it->second;
            next.erase(it);
        }
        if (ring.size() >= 3) rings.push_back(std::move(ring));
    }
    return rings;
}

float RingArea(const OutlineRing &ring);

// A mask's rings, turned so that the outer ones go as every other shape's
// ring does (their sum of areas is the ink's, positive).
std::vector<OutlineRing> MaskOutline(const uint64_t *rows) {
    std::vector<OutlineRing> rings = TraceMask(rows);
    float total = 0.0f;
    for (const OutlineRing &r : rings) total += RingArea(r);
    if (total < 0.0f) {
        for (OutlineRing &r : rings) r = OutlineRing(r.rbegin(), r.rend());
    }
    return rings;
}

const std::vector<OutlineRing> &MaskRings(int32_t shape) {
    static const std::vector<OutlineRing> flower = MaskOutline(kFlowerMaskRows);
    static const std::vector<OutlineRing> heart = MaskOutline(kHeartMaskRows);
    return shape == Flower ? flower : heart;
}

// Sign of a ring's area in the lattice frame (positive: counter-clockwise
// with +y down, as the rings here go).
float RingArea(const OutlineRing &ring) {
    float a = 0.0f;
    for (size_t k = 0; k < ring.size(); ++k) {
        const OutlinePoint &p = ring[k];
        const OutlinePoint &q = ring[(k + 1) % ring.size()];
        a += p.x * q.y - q.x * p.y;
    }
    return 0.5f * a;
}

// Turns a ring to go as the polygons of the tables go (their order sets the
// direction the other shapes are made to match).
void Orient(OutlineRing *ring, bool positive) {
    if ((RingArea(*ring) > 0.0f) != positive) {
        std::vector<OutlinePoint> r(ring->rbegin(), ring->rend());
        ring->swap(r);
    }
}

}  // namespace

bool ScreenCellRange(const RenderContext *ctx, int32_t screen, float width, float height,
                     int32_t range[4]) {
    const float cs = ctx->screen_cos[screen];
    const float sn = ctx->screen_sin[screen];
    const float xs[4] = {0.0f, width, 0.0f, width};
    const float ys[4] = {0.0f, 0.0f, height, height};
    float u_lo = INFINITY, u_hi = -INFINITY, v_lo = INFINITY, v_hi = -INFINITY;
    for (int k = 0; k < 4; ++k) {
        const float dx = xs[k] - ctx->origin_x;
        const float dy = ys[k] - ctx->origin_y;
        const float u = cs * dx + sn * dy;
        const float v = -sn * dx + cs * dy;
        u_lo = std::fmin(u_lo, u), u_hi = std::fmax(u_hi, u);
        v_lo = std::fmin(v_lo, v), v_hi = std::fmax(v_hi, v);
    }
    // A dot reaches a cell beyond its own; the wave moves the lattice by at
    // most its amplitude on each axis.
    const float margin = CellDotClip(ctx) + (ctx->use_wave ? ctx->wave_amplitude : 0.0f);
    const float c = ctx->cell_px;
    const double lo[2] = {std::floor((u_lo - margin) / c) - 1.0, std::floor((v_lo - margin) / c) - 1.0};
    const double hi[2] = {std::floor((u_hi + margin) / c) + 1.0, std::floor((v_hi + margin) / c) + 1.0};
    for (int k = 0; k < 2; ++k) {
        if (!std::isfinite(lo[k]) || !std::isfinite(hi[k]) || lo[k] < -2147483647.0 ||
            hi[k] > 2147483647.0) {
            return false;
        }
        range[2 * k] = (int32_t)lo[k];
        range[2 * k + 1] = (int32_t)hi[k];
    }
    return true;
}

CellDot CellDotOf(const RenderContext *ctx, int32_t column, int32_t row, int32_t screen) {
    CellDot d;
    d.u = scalar::CellCentre((float)column, ctx->cell_px);
    d.v = scalar::CellCentre((float)row, ctx->cell_px);
    d.radius = CellTone(ctx, column, row, screen);
    if (!(d.radius > 0.0f)) d.radius = 0.0f;
    d.shape = CellShape(ctx, column, row);
    return d;
}

void ShapeOutline(int32_t shape, float r, float w, int32_t column, int32_t row, int32_t screen,
                  float tolerance, std::vector<OutlineRing> *rings) {
    if (!(r > 0.0f)) return;
    const size_t first = rings->size();
    switch (shape) {
    case Square:
        BoxRing(0.0f, 0.0f, r, r, rings);
        break;
    case Line:
        BoxRing(0.0f, 0.0f, r, BarHalfThickness(r, w), rings);
        break;
    case Star:
        PolarRing(CurveVertices(r, tolerance, 40),
                  [r](float theta) { return RoundStarRadius(theta, r); }, rings);
        break;
    case Star2:
    case Hexagon: {
        const bool star = shape == Star2;
        const float *ux = star ? kStarUnitX : kHexagonUnitX;
        const float *uy = star ? kStarUnitY : kHexagonUnitY;
        const int n = star ? 10 : 6;
        OutlineRing ring;
        for (int k = 0; k < n; ++k) ring.push_back({r * ux[k], r * uy[k]});
        rings->push_back(std::move(ring));
        break;
    }
    case Flower:
    case Heart:
        for (const OutlineRing &unit : MaskRings(shape)) {
            OutlineRing ring;
            ring.reserve(unit.size());
            for (const OutlinePoint &p : unit) ring.push_back({p.x * r, p.y * r});
            rings->push_back(std::move(ring));
        }
        return;  // traced with their holes already turned the other way
    case Number: {
        const int32_t digit = NumberDigit<HashWord>(column, row, screen);
        for (int32_t s = 0; s < 7; ++s) {
            float box[4];
            if (SevenSegmentBox(digit, s, r, box)) BoxRing(box[0], box[1], box[2], box[3], rings);
        }
        break;
    }
    case Triangle: {
        // The corners lie where the polar radius is r: at -150, -30 and 90
        // degrees (one on +y).
        OutlineRing ring;
        const float corners[3] = {-2.6179938f, -0.5235988f, 1.5707964f};
        for (float theta : corners) {
            const float rad = TriangleRadius(theta, r);
            ring.push_back({rad * std::cos(theta), rad * std::sin(theta)});
        }
        rings->push_back(std::move(ring));
        break;
    }
    default:
        PolarRing(CurveVertices(r, tolerance, 12), [r](float) { return r; }, rings);
        break;
    }
    for (size_t k = first; k < rings->size(); ++k) Orient(&(*rings)[k], true);
}

float SoftEdgeExtraInk(float r, float w) {
    if (!(r > 0.0f) || !(w > 0.0f)) return 0.0f;
    // Simpson's rule over the ramp, in double: the solid disc inside it is
    // exact.
    const double lo = r > w ? (double)(r - w) : 0.0, hi = (double)(r + w);
    const int n = 64;
    const double hstep = (hi - lo) / n;
    double sum = 0.0;
    for (int k = 0; k <= n; ++k) {
        const double rho = lo + hstep * k;
        const double f =
            (double)scalar::EdgeCover(r - w, r + w, (float)rho) * 2.0 * 3.14159265358979 * rho;
        sum += f * (k == 0 || k == n ? 1.0 : k % 2 ? 4.0 : 2.0);
    }
    const double ink = 3.14159265358979 * lo * lo + sum * hstep / 3.0;
    return (float)(ink - 3.14159265358979 * (double)r * (double)r);
}

void ContinuousLineOutline(const RenderContext *ctx, int32_t row, int32_t screen, float u0,
                           float u1, float step, OutlineRing *ring) {
    const float centre = scalar::CellCentre((float)row, ctx->cell_px);
    const float clip = CellDotClip(ctx);
    std::vector<float> us, hs;
    const int n = (int)std::ceil((u1 - u0) / step);
    for (int k = 0; k <= n; ++k) {
        const float u = k == n ? u1 : u0 + step * (float)k;
        float h = ContinuousLineHalfWidth(ctx, u, centre, screen);
        if (!(h > 0.0f)) h = 0.0f;
        us.push_back(u);
        hs.push_back(h < clip ? h : clip);
    }
    ring->clear();
    for (size_t k = 0; k < us.size(); ++k) ring->push_back({us[k], centre - hs[k]});
    for (size_t k = us.size(); k-- > 0;) ring->push_back({us[k], centre + hs[k]});
}

bool LatticeToImage(const RenderContext *ctx, int32_t screen, float u, float v, float tolerance,
                    float *x, float *y) {
    float pu = u, pv = v;
    if (ctx->use_wave) {
        // Newton's method on wave(p) - (u, v), the derivatives by central
        // differences of the wave itself.
        const float h = 0.01f * ctx->cell_px;
        bool converged = false;
        for (int it = 0; it < 24; ++it) {
            float wu = pu, wv = pv;
            ApplyWave(ctx, wu, wv);
            const float fu = wu - u, fv = wv - v;
            if (std::fabs(fu) <= tolerance && std::fabs(fv) <= tolerance) {
                converged = true;
                break;
            }
            float au = pu + h, av = pv, bu = pu - h, bv = pv;
            ApplyWave(ctx, au, av);
            ApplyWave(ctx, bu, bv);
            const float j00 = (au - bu) / (2.0f * h), j10 = (av - bv) / (2.0f * h);
            float cu = pu, cv = pv + h, du = pu, dv = pv - h;
            ApplyWave(ctx, cu, cv);
            ApplyWave(ctx, du, dv);
            const float j01 = (cu - du) / (2.0f * h), j11 = (cv - dv) / (2.0f * h);
            const float det = j00 * j11 - j01 * j10;
            if (!(std::fabs(det) > 1e-6f)) break;
            pu -= (j11 * fu - j01 * fv) / det;
            pv -= (-j10 * fu + j00 * fv) / det;
        }
        if (!converged) return false;
    }
    scalar::ImagePoint(ctx, pu, pv, screen, *x, *y);
    return std::isfinite(*x) && std::isfinite(*y);
}

}  // namespace dwcore
