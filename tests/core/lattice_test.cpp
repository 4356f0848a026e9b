// The cell lattice: which cells ink a pixel, mixed shapes, continuous lines,
// the cell cache, and rendered patches of every shape against a plain
// double-precision computation.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "core/CoreFixture.h"
#include "core/ShapeReference.h"
#include "halftone/CellLattice.h"
#include "halftone/Shapes.h"
#include "halftone/ToneSampling.h"
#include "settings/FloatToInt.h"

using namespace dwcore;

namespace {

HalftoneCellCache EmptyCache() {
    HalftoneCellCache c;
    std::memset(&c, 0, sizeof(c));
    return c;
}

struct Cell {
    int32_t i, j;
};

void ExpectCachedCells(const HalftoneCellCache &cache, const std::vector<Cell> &cells) {
    for (size_t n = 0; n < cells.size(); ++n) {
        EXPECT_TRUE(cache.entries[n].valid) << n;
        EXPECT_EQ(cache.entries[n].column, cells[n].i) << n;
        EXPECT_EQ(cache.entries[n].row, cells[n].j) << n;
    }
    EXPECT_EQ(cache.next_slot, (int32_t)cells.size());
}

TEST(HalftoneValue, DotScaleZeroIsPaperEverywhere) {
    TestWorld w(32, 32, PF_PixelFormat_ARGB32);
    w.Fill8(0, 0, 0);
    for (int shape = 1; shape <= 11; ++shape) {
        DotweaverInfo s = DefaultTestSettings();
        s.dot_scale = 0.0f;
        s.shape = shape == 11 ? Line : shape;
        if (shape == 11) {  // a mixed list
            s.mixed_shapes[0] = Square;
            s.mixed_shapes[1] = Line;
            s.mixed_shape_count = 2;
        }
        RenderContext c = MakeTestContext(s, &w);
        for (int screen = 0; screen < 4; ++screen) {
            HalftoneCellCache cache = EmptyCache();
            for (int y = 0; y < 32; y += 3)
                for (int x = 0; x < 32; ++x)
                    ASSERT_EQ(HalftoneValue(&c, x, y, screen, &cache), 1.0f) << shape;
        }
    }
}

// 48 x 48 black world, Cell Size 24, Rotation 0: the origin is (24, 24).
// Dot Scale 2 lets every dot reach a whole cell, so all four cells are
// looked up and land in the cache in evaluation order.
TEST(HalftoneValue, CellAndNeighbourChoice) {
    TestWorld w(48, 48, PF_PixelFormat_ARGB32);
    w.Fill8(0, 0, 0);
    struct Case {
        float offset;  // both offsets
        int x, y;
        std::vector<Cell> cells;  // in evaluation order
    } cases[] = {
        // u = v = 0.5: cell (0, 0), neighbours towards -1.
        {0.0f, 24, 24, {{0, 0}, {-1, 0}, {0, -1}, {-1, -1}}},
        // u = v = -0.5: cell (-1, -1), neighbours towards 0.
        {0.0f, 23, 23, {{-1, -1}, {0, -1}, {-1, 0}, {0, 0}}},
        // u = 0.5, v = -0.5.
        {0.0f, 24, 23, {{0, -1}, {-1, -1}, {0, 0}, {-1, 0}}},
        // Origin 24.5: pixel 36 sits exactly on the centre line u = v = 12
        // and takes the +1 neighbours.
        {0.5f, 36, 36, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}},
        {0.5f, 35, 36, {{0, 0}, {-1, 0}, {0, 1}, {-1, 1}}},
    };
    for (const Case &k : cases) {
        DotweaverInfo s = DefaultTestSettings();
        s.offset_x = k.offset;
        s.offset_y = k.offset;
        s.dot_scale = 2.0f;
        RenderContext c = MakeTestContext(s, &w);
        HalftoneCellCache cache = EmptyCache();
        HalftoneValue(&c, k.x, k.y, 0, &cache);
        ExpectCachedCells(cache, k.cells);
    }
}

TEST(AddCellCoverage, CacheIsFirstInFirstOut) {
    TestWorld w(48, 48, PF_PixelFormat_ARGB32);
    w.Fill8(0, 0, 0);
    RenderContext c = MakeTestContext(DefaultTestSettings(), &w);
    HalftoneCellCache cache = EmptyCache();
    for (int n = 0; n < 17; ++n) {
        float u = ((float)n + 0.5f) * 24.0f;
        AddCellCoverage(&c, u, 12.0f, n, 0, 0, &cache);
    }
    EXPECT_EQ(cache.next_slot, 1);
    EXPECT_EQ(cache.entries[0].column, 16);
    EXPECT_EQ(cache.entries[1].column, 1);
    // A hit neither inserts nor reorders.
    AddCellCoverage(&c, 5.5f * 24.0f, 12.0f, 5, 0, 0, &cache);
    EXPECT_EQ(cache.next_slot, 1);
    // The evicted cell misses and takes the next slot.
    AddCellCoverage(&c, 12.0f, 12.0f, 0, 0, 0, &cache);
    EXPECT_EQ(cache.next_slot, 2);
    EXPECT_EQ(cache.entries[1].column, 0);
    // Other screens are other keys.
    AddCellCoverage(&c, 12.0f, 12.0f, 0, 0, 2, &cache);
    EXPECT_EQ(cache.next_slot, 3);
    EXPECT_EQ(cache.entries[2].screen, 2);
    // A cell that cannot reach the point never asks for a radius.
    AddCellCoverage(&c, 500.0f, 12.0f, 0, 0, 1, &cache);
    EXPECT_EQ(cache.next_slot, 3);
}

// Mixed shapes (Circle, Star, Heart) repeat along anti-diagonals.
TEST(AddCellCoverage, MixedShapesByAntiDiagonal) {
    TestWorld w(96, 96, PF_PixelFormat_ARGB32);
    w.Fill8(0, 0, 0);
    DotweaverInfo s = DefaultTestSettings();
    s.shape = Square;
    s.mixed_shapes[0] = Circle;
    s.mixed_shapes[1] = Star;
    s.mixed_shapes[2] = Heart;
    s.mixed_shape_count = 3;
    RenderContext c = MakeTestContext(s, &w);
    const float r = c.max_dot_radius, wd = c.edge_width;
    // Two probe points where the three shapes give three different answers.
    const float probes[2][2] = {{0.0f, -12.0f}, {0.0f, 12.0f}};
    for (int a : {Circle, Star, Heart}) {
        for (int b : {Circle, Star, Heart}) {
            if (a == b) continue;
            bool differ = false;
            for (const auto &p : probes)
                differ |= ShapeCoverage(a, p[0], p[1], r, wd, 0, 0, 0) !=
                          ShapeCoverage(b, p[0], p[1], r, wd, 0, 0, 0);
            ASSERT_TRUE(differ) << a << " vs " << b;
        }
    }
    struct Case {
        int32_t i, j;
        int shape;
    } cases[] = {{0, 0, Circle}, {1, 0, Star},  {0, 1, Star},  {1, 1, Heart},
                 {-1, 0, Heart}, {-1, -1, Star}, {-2, 0, Star}, {1, -1, Circle}};
    for (const Case &k : cases) {
        for (const auto &p : probes) {
            float u = ((float)k.i + 0.5f) * 24.0f + p[0];
            float v = ((float)k.j + 0.5f) * 24.0f + p[1];
            EXPECT_EQ(AddCellCoverage(&c, u, v, k.i, k.j, 0, nullptr),
                      ShapeCoverage(k.shape, p[0], p[1], r, wd, k.i, k.j, 0))
                << k.i << "," << k.j;
        }
    }
}

// Extreme indices: the remainder of i + j must not overflow. With Invert on
// the outside reads black, so the far cell has a full dot and is drawn.
TEST(AddCellCoverage, ExtremeIndicesInMixedList) {
    DotweaverInfo s = DefaultTestSettings();
    s.invert = true;
    s.mixed_shapes[0] = Circle;
    s.mixed_shapes[1] = Square;
    s.mixed_shape_count = 2;
    TestWorld w(8, 8, PF_PixelFormat_ARGB32);
    RenderContext c = MakeTestContext(s, &w);
    const int32_t extremes[][2] = {
        {INT32_MAX, INT32_MAX}, {INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MIN}, {INT32_MIN, 5}};
    for (const auto &e : extremes) {
        float u = ((float)e[0] + 0.5f) * c.cell_px;
        float v = ((float)e[1] + 0.5f) * c.cell_px;
        EXPECT_EQ(AddCellCoverage(&c, u, v, e[0], e[1], 0, nullptr), 1.0f);
    }
}

TEST(FloatToInt32, DefinedForEveryFloat) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float f;
        int32_t expected;
    } cases[] = {{0.0f, 0},          {-0.5f, 0},          {2.9f, 2},
                 {-2.9f, -2},        {nan, 0},            {inf, INT32_MAX},
                 {-inf, INT32_MIN},  {3e9f, INT32_MAX},   {-3e9f, INT32_MIN},
                 {2147483648.0f, INT32_MAX}, {-2147483648.0f, INT32_MIN},
                 {2147483520.0f, 2147483520}};  // the largest float below 2^31
    for (const Case &k : cases) EXPECT_EQ(FloatToInt32(k.f), k.expected) << k.f;
    EXPECT_EQ(WrapAddInt32(INT32_MAX, 1), INT32_MIN);
    EXPECT_EQ(WrapAddInt32(INT32_MIN, -1), INT32_MAX);
}

// Pixels far from the origin: lattice indices saturate (Cell Size 0.5 puts
// u / c beyond 32 bits) and neighbours wrap, without undefined behaviour.
TEST(HalftoneValue, FarPixelsAreDefined) {
    TestWorld w(8, 8, PF_PixelFormat_ARGB32);
    for (int shape : {Circle, Line, Number}) {
        for (float cell : {0.5f, 2.0f}) {
            for (float rotation : {0.0f, 45.0f}) {
                DotweaverInfo s = DefaultTestSettings();
                s.shape = shape;
                s.invert = true;
                s.cell_size = cell;
                s.rotation = rotation;
                s.wave_amount = 1.0f;
                RenderContext c = MakeTestContext(s, &w);
                HalftoneCellCache cache = EmptyCache();
                for (int32_t x : {INT32_MIN, INT32_MIN + 1, -123456789, 987654321, INT32_MAX}) {
                    for (int screen = 0; screen < 4; ++screen) {
                        float p = HalftoneValue(&c, x, x, screen, &cache);
                        EXPECT_TRUE(p >= 0.0f && p <= 1.0f) << shape << " at " << x;
                    }
                }
            }
        }
    }
}

// One mixed shape, Line, with the main shape Line too: short bars per cell,
// no continuous lines. Origin (48.5, 48.5) puts pixel (48, 60) at u = 0 on
// row 0's centre line, halfway between two bars.
TEST(HalftoneValue, MixedLineDrawsBarsNotLines) {
    TestWorld w(96, 96, PF_PixelFormat_ARGB32);
    w.Fill8(0, 0, 0);
    DotweaverInfo s = DefaultTestSettings();
    s.shape = Line;
    s.dot_scale = 0.5f;
    s.offset_x = 0.5f;
    s.offset_y = 0.5f;
    RenderContext lines = MakeTestContext(s, &w);
    s.mixed_shapes[0] = Line;
    s.mixed_shape_count = 1;
    RenderContext bars = MakeTestContext(s, &w);
    EXPECT_EQ(HalftoneValue(&bars, 48, 60, 0, nullptr), 1.0f);
    EXPECT_EQ(HalftoneValue(&bars, 60, 60, 0, nullptr), 0.0f);
    EXPECT_EQ(HalftoneValue(&lines, 48, 60, 0, nullptr), 0.0f);
    EXPECT_EQ(HalftoneValue(&lines, 60, 60, 0, nullptr), 0.0f);
    // Across the bar, 12 pixels off the centre line: paper for both.
    EXPECT_EQ(HalftoneValue(&bars, 60, 72, 0, nullptr), 1.0f);
}

// Paper fraction from the two nearest centre lines, computed in double.
double ReferenceLines(double u, double v, double c, double h, double w) {
    double k = std::floor(v / c - 0.5);  // centre lines at (k + 0.5) c and (k + 1.5) c
    double total = 0.0;
    for (double line : {(k + 0.5) * c, (k + 1.5) * c})
        total += ref::Edge(std::fabs(v - line) - h, w);
    (void)u;
    return 1.0 - std::min(1.0, total);
}

TEST(HalftoneValue, ContinuousLinesPatch) {
    TestWorld w(96, 96, PF_PixelFormat_ARGB32);
    w.Fill8(128, 128, 128);
    for (float dot_scale : {1.0f, 0.4f}) {
        DotweaverInfo s = DefaultTestSettings();
        s.shape = Line;
        s.rotation = 20.0f;
        s.softness = 0.5f;
        s.dot_scale = dot_scale;
        RenderContext c = MakeTestContext(s, &w);
        const double cell = 24, wd = (0.18 * 0.5 + 0.035) * 24;
        const double ink = 1.0 - 128.0 / 255.0;
        const double h = ink * 0.64 * cell * dot_scale + 0.035 * cell * dot_scale;
        const double a = 20.0 * ref::kPi / 180, cs = std::cos(a), sn = std::sin(a);
        int inked = 0, paper = 0;
        for (int y = 40; y < 56; ++y) {
            for (int x = 40; x < 56; ++x) {
                double dx = x + 0.5 - 48, dy = y + 0.5 - 48;
                double want = ReferenceLines(cs * dx + sn * dy, -sn * dx + cs * dy, cell, h, wd);
                float got = HalftoneValue(&c, x, y, 0, nullptr);
                ASSERT_NEAR(got, want, 2e-4) << x << "," << y << " dot scale " << dot_scale;
                inked += got == 0.0f;
                paper += got == 1.0f;
            }
        }
        EXPECT_GT(dot_scale == 1.0f ? inked : paper, 0) << "dot scale " << dot_scale;
    }
}

// Dot Scale 2: the full dot (radius 1.28 cells) is cut at +-1 cell from its
// centre. Only cell (0, 0), centred on (60, 60), has ink: its taps fall in
// the black square 53..67.
TEST(HalftoneValue, OversizedDotIsCutAtOneCell) {
    TestWorld w(96, 96, PF_PixelFormat_ARGB32);
    w.Fill8(255, 255, 255);
    for (int y = 53; y <= 67; ++y)
        for (int x = 53; x <= 67; ++x) w.Set8(x, y, 255, 0, 0, 0);
    DotweaverInfo s = DefaultTestSettings();
    s.dot_scale = 2.0f;
    RenderContext c = MakeTestContext(s, &w);
    ASSERT_FLOAT_EQ(CellTone(&c, 0, 0, 0), 30.72f);
    ASSERT_EQ(CellTone(&c, 1, 0, 0), 0.0f);
    struct Case {
        int x, y;
        float paper;
    } cases[] = {
        {83, 59, 0.0f}, {84, 59, 1.0f},  // u offset 23.5 drawn, 24.5 cut
        {36, 59, 0.0f}, {35, 59, 1.0f},  // -23.5 drawn, -24.5 cut
        {59, 83, 0.0f}, {59, 84, 1.0f}, {59, 36, 0.0f}, {59, 35, 1.0f},
        {80, 80, 0.0f}, {84, 84, 1.0f},  // 20.5 cells' diagonal is inside r - W
    };
    for (const Case &k : cases) {
        EXPECT_EQ(HalftoneValue(&c, k.x, k.y, 0, nullptr), k.paper) << k.x << "," << k.y;
    }
}

TEST(HalftoneValue, OverlapsClipAtFullInk) {
    TestWorld w(96, 96, PF_PixelFormat_ARGB32);
    w.Fill8(0, 0, 0);
    DotweaverInfo s = DefaultTestSettings();
    s.dot_scale = 2.0f;
    RenderContext c = MakeTestContext(s, &w);
    for (int y = 36; y < 60; ++y)
        for (int x = 36; x < 60; ++x) ASSERT_EQ(HalftoneValue(&c, x, y, 0, nullptr), 0.0f);
}

TEST(AddCellCoverage, ZeroAndTinyRadius) {
    TestWorld w(96, 96, PF_PixelFormat_ARGB32);
    w.Fill8(255, 255, 255);
    RenderContext c = MakeTestContext(DefaultTestSettings(), &w);
    // Radius exactly 0: nothing, not even the soft rim.
    EXPECT_EQ(CellTone(&c, 0, 0, 0), 0.0f);
    EXPECT_EQ(AddCellCoverage(&c, 12.0f, 12.0f, 0, 0, 0, nullptr), 0.0f);
    EXPECT_EQ(HalftoneValue(&c, 60, 60, 0, nullptr), 1.0f);
    // Nearly white: r is about 0.06, far below W = 0.84; the centre still
    // gets about half ink from the rim.
    w.Fill8(254, 254, 254);
    double r = 0.64 * 24 * (1.0 - 254.0 / 255.0);
    EXPECT_NEAR(CellTone(&c, 0, 0, 0), r, 1e-5);
    float got = AddCellCoverage(&c, 12.0f, 12.0f, 0, 0, 0, nullptr);
    EXPECT_NEAR(got, ref::Edge(-r, 0.84), 1e-4);
    EXPECT_GT(got, 0.5f);
    EXPECT_LT(got, 0.6f);
}

// ---------------------------------------------------------------- patches

struct PatchSetup {
    int shape;
    std::vector<int> mixed;
    bool wave;
};

// Paper fraction of output pixel (x, y) computed in double from the lattice
// description: every cell whose centre lies within [-c, c) of the point on
// both axes contributes its shape, the sum clipped at 1.
double ReferencePaper(const PatchSetup &p, int x, int y, int screen, const double tone[4]) {
    const double cell = 16, dot_scale = 1.3, softness = 0.4;
    const double ox = 48 + 3.25, oy = 48 - 2.5;
    const double offsets[4] = {0, -23, 100, 136};
    double a = (15 + offsets[screen]) * ref::kPi / 180, cs = std::cos(a), sn = std::sin(a);
    double dx = x + 0.5 - ox, dy = y + 0.5 - oy;
    double u = cs * dx + sn * dy, v = -sn * dx + cs * dy;
    if (p.wave) {
        double amp = 1.35 * cell * 0.5, au = u / 40, bv = v / 40;
        double nu = u + amp * std::sin(std::cos(au * 2.113) * 1.75 + bv * 2 * ref::kPi);
        double nv = v + amp * std::sin(std::cos(bv * 2.371) * 1.35 + au * 2 * ref::kPi);
        u = nu;
        v = nv;
    }
    double r = (1.0 - tone[screen]) * 0.64 * cell * dot_scale;
    double wd = (0.18 * softness + 0.035) * cell;
    double total = 0.0;
    int i0 = (int)std::floor(u / cell), j0 = (int)std::floor(v / cell);
    for (int j = j0 - 2; j <= j0 + 2; ++j) {
        for (int i = i0 - 2; i <= i0 + 2; ++i) {
            double ex = u - (i + 0.5) * cell, ey = v - (j + 0.5) * cell;
            if (ex < -cell || ex >= cell || ey < -cell || ey >= cell) continue;
            int shape = p.shape;
            if (!p.mixed.empty()) {
                int n = (int)p.mixed.size();
                shape = p.mixed[((i + j) % n + n) % n];
            }
            total += ref::Shape<HashWord>(shape, ex, ey, r, wd, i, j, screen);
        }
    }
    return 1.0 - std::min(1.0, total);
}

TEST(HalftoneValue, ShapePatchesOnAllScreens) {
    // Uniform colour: luminance, red, green and blue all differ.
    TestWorld w(96, 96, PF_PixelFormat_ARGB128);
    w.FillF(0.3f, 0.55f, 0.8f);
    const double tone[4] = {0.2126 * 0.3 + 0.7152 * 0.55 + 0.0722 * 0.8, 0.3, 0.55, 0.8};
    std::vector<PatchSetup> setups;
    for (int shape = 1; shape <= 10; ++shape) {
        if (shape != Line) setups.push_back({shape, {}, false});
    }
    setups.push_back({Circle, {Line, Hexagon, Number}, false});
    setups.push_back({Circle, {}, true});
    setups.push_back({Square, {Flower, Triangle}, true});
    for (const PatchSetup &p : setups) {
        DotweaverInfo s = DefaultTestSettings();
        s.shape = p.shape;
        s.cell_size = 16.0f;
        s.dot_scale = 1.3f;
        s.softness = 0.4f;
        s.rotation = 15.0f;
        s.offset_x = 3.25f;
        s.offset_y = -2.5f;
        if (p.wave) {
            s.wave_amount = 0.5f;
            s.wave_scale = 40.0f;
        }
        for (size_t k = 0; k < p.mixed.size(); ++k) s.mixed_shapes[k] = p.mixed[k];
        s.mixed_shape_count = (int32_t)p.mixed.size();
        RenderContext c = MakeTestContext(s, &w, PF_PixelFormat_ARGB128);
        for (int screen = 0; screen < 4; ++screen) {
            int inked = 0;
            for (int y = 38; y < 58; ++y) {
                HalftoneCellCache cache = EmptyCache();
                for (int x = 38; x < 58; ++x) {
                    float got = HalftoneValue(&c, x, y, screen, &cache);
                    double want = ReferencePaper(p, x, y, screen, tone);
                    ASSERT_NEAR(got, want, 3e-4) << "shape " << p.shape << " mixed "
                                                 << p.mixed.size() << " wave " << p.wave
                                                 << " screen " << screen << " at " << x << ","
                                                 << y;
                    inked += got < 0.5f;
                }
            }
            EXPECT_GT(inked, 0) << "shape " << p.shape << " screen " << screen;
        }
    }
}

// ---------------------------------------------------------------- cache

TEST(HalftoneValue, CacheNeverChangesResults) {
    TestWorld w(80, 64, PF_PixelFormat_ARGB64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 80; ++x)
            w.Set16(x, y, 32768, (x * 409 + y * 97) % 32769, (x * x + 3 * y * y) % 32769,
                    ((x ^ y) * 512) % 32769);
    DotweaverInfo s = DefaultTestSettings();
    s.cell_size = 11.0f;
    s.rotation = 33.0f;
    s.dot_scale = 1.7f;
    s.wave_amount = 0.3f;
    s.wave_scale = 30.0f;
    s.mixed_shapes[0] = Number;
    s.mixed_shapes[1] = Star2;
    s.mixed_shapes[2] = Heart;
    s.mixed_shapes[3] = Circle;
    s.mixed_shape_count = 4;
    RenderContext c = MakeTestContext(s, &w, PF_PixelFormat_ARGB64);
    for (int screen = 0; screen < 4; ++screen) {
        HalftoneCellCache whole = EmptyCache();  // never cleared, all rows
        HalftoneCellCache stale = EmptyCache();  // pre-filled from another screen
        for (int x = 0; x < 80; ++x) HalftoneValue(&c, x, 7, (screen + 1) % 4, &stale);
        for (int y = 0; y < 64; ++y) {
            HalftoneCellCache row = EmptyCache();
            for (int x = 0; x < 80; ++x) {
                float per_row = HalftoneValue(&c, x, y, screen, &row);
                HalftoneCellCache fresh = EmptyCache();
                float cleared = HalftoneValue(&c, x, y, screen, &fresh);
                float none = HalftoneValue(&c, x, y, screen, nullptr);
                float kept = HalftoneValue(&c, x, y, screen, &whole);
                float other = HalftoneValue(&c, 79 - x, y, screen, &stale);
                float other_fresh = HalftoneValue(&c, 79 - x, y, screen, nullptr);
                ASSERT_EQ(per_row, cleared) << x << "," << y;
                ASSERT_EQ(per_row, none);
                ASSERT_EQ(per_row, kept);
                ASSERT_EQ(other, other_fresh);
            }
        }
    }
}

}  // namespace
