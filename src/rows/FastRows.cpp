// The fast row renderers. They compute exactly what the plain renderers of
// ReferenceRows.cpp compute, operation for operation in single precision, but
// eight or sixteen neighbouring pixels at a time:
//
// - the lattice point, cell indices, neighbour choice, offsets, reach and box
//   tests, the Circle, Square, Star 2, Hexagon, Flower and Heart outlines,
//   Hard Mix, grain, gradient, print texture, conversion and mix run on
//   vectors with the same operations, in the same order, as the per-pixel
//   code;
// - a cell's dot radius depends only on the cell, so it is computed once per
//   call: in a dense grid over the band's lattice, read a window of cells at
//   a time where the cells are large enough and gathered where they are not;
//   outside the grid once for all lanes that share the cell, in a
//   direct-mapped table keyed by (column, row) that lives for the whole call
//   (the plain path's per-row cache is still cleared at every row for the
//   cells it computes); a continuous line's half widths along a row are kept
//   for the rows between the same two lines where the screen is not turned;
// - the tone taps read the source through a sampler specialised for the pixel
//   depth instead of the general one;
// - what has no vector form (the wave's sines, the shapes that need atan2 or
//   cos, the seven-segment digits, mixed shapes, the noise hash) runs per
//   lane through the very functions the per-pixel code calls;
// - a block whose lattice indices would leave the safe integer range (a
//   non-finite or very far point) is handed whole to HalftoneValue itself.
//
// Every helper that touches a vector is forced inline; the few functions
// left out of line are compiled once per instruction set with the rest.
#include "rows/FastRows.h"

#include <cmath>
#include <cstddef>
#include <climits>
#include <cstring>
#include <memory>
#include <new>

#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__)
#include <immintrin.h>
#define DW_X86 1
// 32-byte vectors spilled to a Windows stack are not reliably aligned by the
// mingw compiler, so the AVX2 build is left out there.
#if !defined(_WIN32)
#define DW_HAVE_AVX2 1
#endif
#endif

#include "halftone/CellLattice.h"
#include "halftone/HalftoneFormulas.h"
#include "halftone/IntHash.h"
#include "halftone/Separation.h"
#include "halftone/ShapeKind.h"
#include "halftone/ShapeTables.h"
#include "halftone/Shapes.h"
#include "halftone/ToneSampling.h"
#include "halftone/Wave.h"
#include "settings/FloatToInt.h"
#include "settings/Formulas.h"
#include "settings/PixelDepth.h"
#include "rows/PrintTexture.h"
#include "rows/ReferenceRows.h"

#define DW_INLINE inline __attribute__((always_inline))

namespace dwcore {

namespace {

// ------------------------------------------------------------ source sampling

struct SourceView {
    const char *data;  // null when there is no input
    int32_t width;
    int32_t height;
    ptrdiff_t rowbytes;
    bool offsets32;  // every pixel's byte offset fits a 32-bit integer
    float black_generation;  // of the CMYK separation
};

// Whether every byte of a world of this shape lies within 2^31 - 16 of its
// data pointer, in either direction.
inline bool Offsets32(int32_t width, int32_t height, ptrdiff_t rowbytes, ptrdiff_t pixel) {
    const int64_t rows = height > 0 ? (int64_t)height - 1 : 0;
    const int64_t row_span = rows * (int64_t)(rowbytes < 0 ? -rowbytes : rowbytes);
    const int64_t col_span = (width > 0 ? (int64_t)width : 0) * (int64_t)pixel;
    return row_span + col_span < (int64_t)2147483647 - 16;
}

// Tone at image point (x, y): nearest pixel, white outside, read through the
// tone taps' sampler of the pixel depth.
template <class Pixel>
DW_INLINE float Sample(const SourceView &src, float x, float y, int channel) {
    return SampleTone<Pixel>(src.data, src.width, src.height, src.rowbytes, x, y, channel,
                             src.black_generation);
}

// ------------------------------------------------------------ kernel constants

struct KernelConstants {
    const RenderContext *ctx;
    SourceView src;
    float c;
    float inv_c;
    float reach;
    float w;
    float max_r;
    bool no_ink;
    bool lines;
    int32_t shape;
    int32_t mixed_count;
    float line_tap;   // LineTapSpacing
    float line_min;   // LineMinHalfWidth
    bool wide_edge;  // WideEdge(w, max_r)
};

// ------------------------------------------------------------ cell radii

// Radii of one screen's cells, direct-mapped by the low bits of the column
// (256 columns) and the row (8 rows). A radius depends on its cell alone, so
// a slot stays valid for the whole call: a row of pixels crosses at most a
// few hundred cells, and the next row finds most of them still there.
struct CellSlot {
    int32_t column;
    int32_t row;
    float radius;
};
// Cleared on first use (`cleared` false until then): most frames draw from
// grids alone, and the table's pages are then never touched.
struct CellTable {
    bool cleared;
    CellSlot slots[2048];
};
// Marks an empty slot: lattice indices here stay within +-2^30.
constexpr int32_t kNoCell = INT32_MIN;

__attribute__((noinline)) void ClearTable(CellTable &table) {
    for (CellSlot &e : table.slots) e = CellSlot{kNoCell, kNoCell, 0.0f};
    table.cleared = true;
}

// Half widths of a screen's continuous lines along the rows of a band, for a
// screen whose sine is 0 and no wave: every pixel of a row then has the same
// v, and a pixel's u does not change from row to row (but for the sign of a
// zero, which the taps' + 0.5 removes), so all the rows between two lines
// read the same half widths. The two lines last used are kept, each over the
// band's width rounded up to whole blocks.
struct LineWidths {
    float *hw;         // null: not kept; else 2 x stride floats
    int32_t stride;
    int32_t line[2];   // the line in each half; kNoCell: none yet
};

// Radii of one screen's cells in a dense grid over the lattice a band of rows
// can reach. Where the cells are large enough that a block of neighbouring
// pixels touches at most two columns and two rows of them, a block reads a
// window of cells around it as one or two vectors and picks each lane's
// radii from them; smaller cells' radii are gathered lane by lane. Entries are computed on first use; all bits set marks one not
// yet computed (a radius is never that NaN).
struct RadiusGrid {
    float *radius;  // null when the band has no grid
    int32_t i0, j0;  // lattice indices of radius[0]
    int32_t columns, rows;
    bool windows;  // cells large enough for windows; else radii are gathered
};
constexpr uint32_t kNoRadius = 0xFFFFFFFFu;
// Most cells in the grids of one call, all screens together (8 MB).
constexpr int64_t kMaxGridCells = int64_t(1) << 21;

// The cells screen s can reach from rows first_row .. end_row - 1 of a frame
// `width` pixels wide: the lattice box around the band's corners, two cells
// and the wave's amplitude wider. `windows`: the cells are large enough for
// the windows (a block of `lanes` pixels crosses at most two columns and two
// rows). False when the grid would be too large. The box only decides what
// is kept in the grid: a block outside it takes the general path.
inline bool PlanRadiusGrid(const RenderContext *ctx, int32_t s, int32_t lanes, int32_t width,
                           int32_t first_row, int32_t end_row, RadiusGrid &g) {
    const double c = ctx->cell_px;
    const double cs = ctx->screen_cos[s];
    const double sn = ctx->screen_sin[s];
    const double step = std::fabs(cs) > std::fabs(sn) ? std::fabs(cs) : std::fabs(sn);
    if (!(c > 0.0)) return false;
    g.windows = c >= (double)(lanes - 1) * step;
    double u_lo = 0.0, u_hi = 0.0, v_lo = 0.0, v_hi = 0.0;
    for (int corner = 0; corner < 4; ++corner) {
        const double dx =
            ((corner & 1 ? (double)width : 0.0) - ctx->screen_shift_x[s]) - ctx->origin_x;
        const double dy = ((double)(corner & 2 ? end_row : first_row) - ctx->screen_shift_y[s]) -
                          ctx->origin_y;
        const double u = cs * dx + sn * dy;
        const double v = -sn * dx + cs * dy;
        u_lo = corner == 0 || u < u_lo ? u : u_lo;
        u_hi = corner == 0 || u > u_hi ? u : u_hi;
        v_lo = corner == 0 || v < v_lo ? v : v_lo;
        v_hi = corner == 0 || v > v_hi ? v : v_hi;
    }
    const double margin = 2.0 * c + (ctx->use_wave ? std::fabs((double)ctx->wave_amplitude) : 0.0);
    const double i_lo = std::floor((u_lo - margin) / c), i_hi = std::floor((u_hi + margin) / c);
    const double j_lo = std::floor((v_lo - margin) / c), j_hi = std::floor((v_hi + margin) / c);
    if (!(i_lo > -1e9 && j_lo > -1e9 && i_hi < 1e9 && j_hi < 1e9)) return false;
    const double cells = (i_hi - i_lo + 1.0) * (j_hi - j_lo + 1.0);
    if (!(cells <= (double)kMaxGridCells)) return false;
    g.i0 = (int32_t)i_lo;
    g.j0 = (int32_t)j_lo;
    g.columns = (int32_t)(i_hi - i_lo) + 1;
    g.rows = (int32_t)(j_hi - j_lo) + 1;
    return g.columns >= 4 && g.rows >= 4;
}

// Whether the edge is wide for dots up to max_r: w >= 1e-3 and w >= 2^-16
// (max_r + w), so that for any radius up to max_r the inner and outer radius
// (r -+ w) and their squares are far more than a rounding apart.
inline bool WideEdge(float w, float max_r) {
    return w >= 1e-3f && w < 1e30f && max_r >= 0.0f && max_r < 1e30f &&
           w >= (max_r + w) * 0x1p-16f;
}

// Whether a call draws its dots from radius grids where they can be had:
// every frame with dots (not continuous lines) and some ink.
inline bool WantsRadiusGrids(const RenderContext *ctx) {
    const bool lines = ctx->settings.mixed_shape_count <= 0 && ctx->settings.shape == Line;
    return ctx->max_dot_radius > 0.0f && !lines;
}

// The screens a frame draws: B&W screen 0; RGB 1 to 3; CMYK 4 to 7 (cyan,
// magenta, yellow, black). Per-screen state is kept for these alone, in
// that order.
constexpr int32_t kMaxScreensInUse = 4;
inline int32_t FirstScreen(const RenderContext *ctx) {
    return ctx->is_rgb ? 1 : (ctx->is_cmyk ? kScreenCyan : 0);
}
inline int32_t ScreensInUse(const RenderContext *ctx) {
    return ctx->is_rgb ? 3 : (ctx->is_cmyk ? 4 : 1);
}

// The grids of the screens in use (grids[0 ..], in the order above) for rows
// first_row .. end_row - 1, within kMaxGridCells for all of them together (a
// screen that does not fit is left to the table, columns 0). Returns how
// many were planned.
inline int32_t PlanRadiusGrids(const RenderContext *ctx, int32_t lanes, int32_t width,
                               int32_t first_row, int32_t end_row,
                               RadiusGrid grids[kMaxScreensInUse]) {
    const int32_t first_screen = FirstScreen(ctx);
    const int32_t screen_count = ScreensInUse(ctx);
    const bool wanted = WantsRadiusGrids(ctx);
    int64_t left = kMaxGridCells;
    int32_t planned = 0;
    for (int32_t k = 0; k < screen_count; ++k) {
        RadiusGrid g = {};
        if (wanted &&
            PlanRadiusGrid(ctx, first_screen + k, lanes, width, first_row, end_row, g) &&
            (int64_t)g.columns * g.rows <= left) {
            left -= (int64_t)g.columns * g.rows;
            ++planned;
        } else {
            g = RadiusGrid{};
        }
        grids[k] = g;
    }
    return planned;
}

}  // namespace

// The kernel, once per instruction set, each with its own vector width.
#define DW_VECTOR_TYPES(bytes)                                   \
    constexpr int kLanes = (bytes) / 4;                          \
    typedef float VF __attribute__((vector_size(bytes)));        \
    typedef int32_t VI __attribute__((vector_size(bytes)));      \
    typedef uint32_t VU __attribute__((vector_size(bytes)));

namespace fast_baseline {
namespace {
DW_VECTOR_TYPES(32)
#include "rows/FastRowsKernel.inc"
}  // namespace
}  // namespace fast_baseline

#if DW_HAVE_AVX2
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
#define DW_KERNEL_AVX2 1
namespace fast_avx2 {
namespace {
DW_VECTOR_TYPES(32)
#include "rows/FastRowsKernel.inc"
}  // namespace
}  // namespace fast_avx2
#undef DW_KERNEL_AVX2
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512dq,avx512bw,avx512vl"))), \
                             apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512dq,avx512bw,avx512vl")
#endif
#define DW_KERNEL_AVX512 1
namespace fast_avx512 {
namespace {
DW_VECTOR_TYPES(64)
#include "rows/FastRowsKernel.inc"
}  // namespace
}  // namespace fast_avx512
#undef DW_KERNEL_AVX512
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif

bool FastRowsIsaSupported(int32_t isa) {
    if (isa == kFastRowsBaseline) return true;
#if DW_HAVE_AVX2
    if (isa == kFastRowsAvx2) {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2");
    }
    if (isa == kFastRowsAvx512) {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
               __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl");
    }
#endif
    return false;
}

int32_t FastRowsDefaultIsa() {
    if (FastRowsIsaSupported(kFastRowsAvx512)) return kFastRowsAvx512;
    return FastRowsIsaSupported(kFastRowsAvx2) ? kFastRowsAvx2 : kFastRowsBaseline;
}

bool FastRowsRadiusGrids(const RenderContext *ctx, int32_t first_row, int32_t end_row,
                         int32_t lanes) {
    if (!ctx->output_world) return false;
    RadiusGrid grids[kMaxScreensInUse];
    return PlanRadiusGrids(ctx, lanes, ctx->output_world->width, first_row, end_row, grids) ==
           ScreensInUse(ctx);
}

// The tone taps' sampler follows the pixel type.
template <class Pixel>
void FastRows(const RenderContext *ctx, int32_t first_row, int32_t end_row, int32_t isa) {
    if (!StoresPixel<Pixel>(ctx->pixel_format)) {
        ReferenceRows<Pixel>(ctx, first_row, end_row);
        return;
    }
#if DW_HAVE_AVX2
    if (isa == kFastRowsAvx512) {
        fast_avx512::Rows<Pixel>(ctx, first_row, end_row);
        return;
    }
    if (isa == kFastRowsAvx2) {
        fast_avx2::Rows<Pixel>(ctx, first_row, end_row);
        return;
    }
#endif
    (void)isa;
    fast_baseline::Rows<Pixel>(ctx, first_row, end_row);
}

template void FastRows<PF_Pixel8>(const RenderContext *, int32_t, int32_t, int32_t);
template void FastRows<PF_Pixel16>(const RenderContext *, int32_t, int32_t, int32_t);
template void FastRows<PF_PixelFloat>(const RenderContext *, int32_t, int32_t, int32_t);

void RenderWorld8RowsFast(const RenderContext *ctx, int32_t first_row, int32_t end_row,
                          int32_t isa) {
    FastRows<PF_Pixel8>(ctx, first_row, end_row, isa);
}

void RenderWorld16RowsFast(const RenderContext *ctx, int32_t first_row, int32_t end_row,
                           int32_t isa) {
    FastRows<PF_Pixel16>(ctx, first_row, end_row, isa);
}

void RenderWorldFloatRowsFast(const RenderContext *ctx, int32_t first_row, int32_t end_row,
                              int32_t isa) {
    FastRows<PF_PixelFloat>(ctx, first_row, end_row, isa);
}

}  // namespace dwcore
