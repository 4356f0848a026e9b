// The rotated cell lattice: which cells can ink an output pixel, their dot
// radii through the per-thread cache, and the continuous-line variant.
#include "halftone/CellLattice.h"

#include <cmath>
#include <cstdint>

#include "settings/FloatToInt.h"
#include "halftone/HalftoneFormulas.h"
#include "halftone/Shapes.h"
#include "halftone/ToneSampling.h"
#include "halftone/Wave.h"

namespace dwcore {

namespace {

using scalar::CellCentre;

// Dot radius of cell (i, j) on screen s: first-in first-out memo of the
// last 16 cells. A null cache computes the radius every time.
float CachedCellRadius(const RenderContext *ctx, int32_t i, int32_t j, int32_t s,
                       HalftoneCellCache *cache) {
    if (!cache) {
        return CellTone(ctx, i, j, s);
    }
    for (int n = 0; n < 16; ++n) {
        const HalftoneCellCacheEntry &e = cache->entries[n];
        if (e.valid && e.column == i && e.row == j && e.screen == s) {
            return e.radius;
        }
    }
    float r = CellTone(ctx, i, j, s);
    int32_t slot = cache->next_slot;
    if (slot < 0 || slot > 15) {
        slot = 0;  // never happens for a cache that started zeroed
    }
    HalftoneCellCacheEntry &e = cache->entries[slot];
    e.valid = true;
    e.column = i;
    e.row = j;
    e.screen = s;
    e.radius = r;
    cache->next_slot = (slot + 1) % 16;
    return r;
}

// 1 - min(1, total), or 1 when total is negative.
inline float PaperFromInk(float total) {
    if (total < 0.0f) {
        return 1.0f;
    }
    return 1.0f - (1.0f < total ? 1.0f : total);
}

// One continuous line per lattice row, along u at the row's centre line.
float ContinuousLineValue(const RenderContext *ctx, float u, float v, int32_t s) {
    float c = ctx->cell_px;
    float w = ctx->edge_width;
    int32_t k = FloatToInt32(std::floor(v * ctx->inv_cell_px));
    float c0 = CellCentre((float)k, c);
    int32_t k1 = WrapAddInt32(k, v >= c0 ? 1 : -1);
    float c1 = CellCentre((float)k1, c);
    float h0 = ContinuousLineHalfWidth(ctx, u, c0, s);
    float h1 = ContinuousLineHalfWidth(ctx, u, c1, s);
    float d0 = std::fabs(v - c0);
    float d1 = std::fabs(v - c1);
    float cov0 = scalar::EdgeCover(h0 - w, h0 + w, d0);
    float cov1 = scalar::EdgeCover(h1 - w, h1 + w, d1);
    return PaperFromInk(cov0 + cov1);
}

}  // namespace

int32_t CellShape(const RenderContext *ctx, int32_t column, int32_t row) {
    int32_t shape = ctx->settings.shape;
    int32_t n = ctx->settings.mixed_shape_count;
    if (n > 0) {
        if (n > 5) {
            n = 5;  // the list has five slots
        }
        // Remainder with the sign of the dividend, made non-negative; the sum
        // is formed in 64 bits so extreme indices cannot overflow.
        int64_t k = ((int64_t)column + (int64_t)row) % n;
        if (k < 0) {
            k += n;
        }
        shape = ctx->settings.mixed_shapes[k];
    }
    return shape;
}

bool ContinuousLines(const RenderContext *ctx) {
    return ctx->settings.mixed_shape_count <= 0 && ctx->settings.shape == Line;
}

float AddCellCoverage(const RenderContext *ctx, float u, float v, int32_t column, int32_t row,
                      int32_t screen, HalftoneCellCache *cache) {
    float c = ctx->cell_px;
    float reach = ctx->max_dot_reach;
    // The reach and box tests are written so that a NaN offset also fails.
    float x = u - CellCentre((float)column, c);
    if (!(std::fabs(x) <= reach)) {
        return 0.0f;
    }
    float y = v - CellCentre((float)row, c);
    if (!(std::fabs(y) <= reach)) {
        return 0.0f;
    }
    float r = CachedCellRadius(ctx, column, row, screen, cache);
    float w = ctx->edge_width;
    if (!(std::fabs(x) <= r + w) || !(std::fabs(y) <= r + w)) {
        return 0.0f;
    }
    const int32_t shape = CellShape(ctx, column, row);
    if (r <= 0.0f) {
        return 0.0f;
    }
    return ShapeCoverage(shape, x, y, r, w, column, row, screen);
}

float HalftoneValue(const RenderContext *ctx, int32_t x, int32_t y, int32_t screen,
                    HalftoneCellCache *cache) {
    if (ctx->max_dot_radius <= 0.0f) {
        return 1.0f;
    }
    // The pixel's centre, less the screen's misregistration.
    float dx = (((float)x + 0.5f) - ctx->screen_shift_x[screen]) - ctx->origin_x;
    float dy = (((float)y + 0.5f) - ctx->screen_shift_y[screen]) - ctx->origin_y;
    float cs = ctx->screen_cos[screen];
    float sn = ctx->screen_sin[screen];
    float u = cs * dx + sn * dy;
    float v = -sn * dx + cs * dy;
    ApplyWave(ctx, u, v);
    // Only a broken frame setup can make the point non-finite: show paper.
    if (!std::isfinite(u) || !std::isfinite(v)) {
        return 1.0f;
    }
    if (ContinuousLines(ctx)) {
        return ContinuousLineValue(ctx, u, v, screen);
    }
    float c = ctx->cell_px;
    int32_t i = FloatToInt32(std::floor(u * ctx->inv_cell_px));
    int32_t j = FloatToInt32(std::floor(v * ctx->inv_cell_px));
    int32_t i1 = WrapAddInt32(i, u >= CellCentre((float)i, c) ? 1 : -1);
    int32_t j1 = WrapAddInt32(j, v >= CellCentre((float)j, c) ? 1 : -1);
    float total = AddCellCoverage(ctx, u, v, i, j, screen, cache);
    total += AddCellCoverage(ctx, u, v, i1, j, screen, cache);
    total += AddCellCoverage(ctx, u, v, i, j1, screen, cache);
    total += AddCellCoverage(ctx, u, v, i1, j1, screen, cache);
    return PaperFromInk(total);
}

}  // namespace dwcore
