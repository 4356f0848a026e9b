// Source tone: nearest-pixel reads, cell radii and continuous-line widths.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/CoreFixture.h"
#include "halftone/ToneSampling.h"

using namespace dwcore;

namespace {

// A 4 x 3 8-bit world whose pixel (x, y) has red 10 + x + 4y (all distinct).
struct NumberedWorld {
    TestWorld w{4, 3, PF_PixelFormat_ARGB32};
    RenderContext ctx;
    NumberedWorld() {
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x) w.Set8(x, y, 255, 10 + x + 4 * y, 0, 0);
        ctx = MakeTestContext(DefaultTestSettings(), &w);
    }
    static float Red(int x, int y) { return (float)(10 + x + 4 * y) / 255.0f; }
};

TEST(SampleValue, RoundsToNearestPixelHalvesUp) {
    NumberedWorld n;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float x, y;
        int px, py;  // -1: outside, reads white
    } cases[] = {
        {-0.5f, 0.0f, 0, 0},   {-0.6f, 0.0f, -1, 0},  {-0.51f, 0.0f, -1, 0},
        {2.5f, 0.0f, 3, 0},    {1.49f, 1.5f, 1, 2},   {3.49f, 2.49f, 3, 2},
        {3.5f, 0.0f, -1, 0},   {0.0f, 2.5f, -1, 0},   {0.0f, -0.5f, 0, 0},
        {nan, 0.0f, -1, 0},    {0.0f, nan, -1, 0},    {inf, 0.0f, -1, 0},
        {-inf, 1.0f, -1, 0},   {3e9f, 0.0f, -1, 0},   {-3e9f, 0.0f, -1, 0},
        {0.0f, 2147483648.0f, -1, 0}, {1e30f, -1e30f, -1, 0},
        // The centre of output pixel (x, y) reads input pixel (x + 1, y + 1).
        {0.0f + 0.5f, 1.0f + 0.5f, 1, 2},
    };
    for (const Case &k : cases) {
        float expected = k.px < 0 ? 1.0f : NumberedWorld::Red(k.px, k.py);
        EXPECT_EQ(SampleValue(&n.ctx, k.x, k.y, 1), expected) << k.x << ", " << k.y;
    }
}

TEST(SampleValue, NullWorldIsWhite) {
    NumberedWorld n;
    n.ctx.input_world = nullptr;
    EXPECT_EQ(SampleValue(&n.ctx, 1.0f, 1.0f, 0), 1.0f);
}

TEST(SampleValue, ChannelsOfEachDepth) {
    TestWorld w8(1, 1, PF_PixelFormat_ARGB32);
    w8.Set8(0, 0, 255, 255, 0, 0);
    RenderContext c8 = MakeTestContext(DefaultTestSettings(), &w8);
    EXPECT_EQ(SampleValue(&c8, 0, 0, 1), 1.0f);
    EXPECT_EQ(SampleValue(&c8, 0, 0, 2), 0.0f);
    EXPECT_EQ(SampleValue(&c8, 0, 0, 3), 0.0f);
    EXPECT_FLOAT_EQ(SampleValue(&c8, 0, 0, 0), 0.2126f);
    w8.Set8(0, 0, 0, 0, 0, 0);  // fully transparent black
    for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(SampleValue(&c8, 0, 0, ch), 0.0f);
    w8.Set8(0, 0, 0, 51, 102, 204);  // alpha is never read
    EXPECT_EQ(SampleValue(&c8, 0, 0, 2), 102.0f / 255.0f);
    EXPECT_NEAR(SampleValue(&c8, 0, 0, 0), (0.2126 * 51 + 0.7152 * 102 + 0.0722 * 204) / 255.0,
                1e-6);

    TestWorld w16(1, 1, PF_PixelFormat_ARGB64);
    w16.Set16(0, 0, 0, 32768, 32768, 32768);
    RenderContext c16 = MakeTestContext(DefaultTestSettings(), &w16, PF_PixelFormat_ARGB64);
    for (int ch = 1; ch < 4; ++ch) EXPECT_EQ(SampleValue(&c16, 0, 0, ch), 1.0f);
    EXPECT_NEAR(SampleValue(&c16, 0, 0, 0), 1.0f, 2e-7f);
    w16.Set16(0, 0, 32768, 16384, 16384, 16384);
    for (int ch = 1; ch < 4; ++ch) EXPECT_EQ(SampleValue(&c16, 0, 0, ch), 0.5f);

    TestWorld wf(1, 1, PF_PixelFormat_ARGB128);
    RenderContext cf = MakeTestContext(DefaultTestSettings(), &wf, PF_PixelFormat_ARGB128);
    wf.SetF(0, 0, 1.0f, 2.5f, -0.3f, 0.25f);
    EXPECT_EQ(SampleValue(&cf, 0, 0, 1), 1.0f);
    EXPECT_EQ(SampleValue(&cf, 0, 0, 2), 0.0f);
    EXPECT_EQ(SampleValue(&cf, 0, 0, 3), 0.25f);
    EXPECT_NEAR(SampleValue(&cf, 0, 0, 0), 0.2126 * 2.5 - 0.7152 * 0.3 + 0.0722 * 0.25, 1e-6);
    // A NaN channel is not a tone; it reads as black rather than poisoning
    // the dot radii.
    wf.SetF(0, 0, 1.0f, std::numeric_limits<float>::quiet_NaN(), 0.5f, 0.5f);
    EXPECT_EQ(SampleValue(&cf, 0, 0, 1), 0.0f);
    EXPECT_EQ(SampleValue(&cf, 0, 0, 0), 0.0f);
    EXPECT_EQ(SampleValue(&cf, 0, 0, 2), 0.5f);
}

// Uniform float world of one tone: radius = ink * max_dot_radius.
TEST(CellTone, UniformToneToRadius) {
    TestWorld w(96, 96, PF_PixelFormat_ARGB128);  // every screen's taps inside
    struct Case {
        float tone, contrast;
        bool invert;
        float ink;
    } cases[] = {
        {0.5f, 1.0f, false, 0.5f}, {0.0f, 0.0f, false, 0.5f}, {1.0f, 0.0f, true, 0.5f},
        {1.0f, 1.0f, false, 0.0f}, {0.0f, 1.0f, false, 1.0f}, {1.0f, 1.0f, true, 1.0f},
        {0.0f, 1.0f, true, 0.0f},  {0.7f, 3.0f, false, 0.0f}, {0.3f, 3.0f, false, 1.0f},
        {0.25f, 1.0f, false, 0.75f}, {0.25f, 2.0f, false, 1.0f}, {0.375f, 2.0f, false, 0.75f},
    };
    for (const Case &k : cases) {
        w.FillF(k.tone, k.tone, k.tone);
        DotweaverInfo s = DefaultTestSettings();
        s.contrast = k.contrast;
        s.invert = k.invert;
        RenderContext c = MakeTestContext(s, &w, PF_PixelFormat_ARGB128);
        for (int screen = 0; screen < 4; ++screen) {
            EXPECT_FLOAT_EQ(CellTone(&c, 0, 0, screen), k.ink * c.max_dot_radius)
                << k.tone << " contrast " << k.contrast << " invert " << k.invert;
        }
        // Every tap of a far cell falls outside: white (black when inverted).
        float outside = k.invert ? 0.0f : 1.0f;  // tone after Invert
        float outside_ink = std::fmin(1.0f, std::fmax(0.0f, 0.5f - (outside - 0.5f) * k.contrast));
        EXPECT_FLOAT_EQ(CellTone(&c, 40, -9, 0), outside_ink * c.max_dot_radius);
    }
}

// 48 x 48 white world, Rotation 0: origin (24, 24), cell (0, 0) centred on
// (36, 36), taps 7.2 apart at 28.8, 36, 43.2, which round to 29, 36, 43.
TEST(CellTone, TapsSitOnTheScreenGrid) {
    struct Case {
        float rotation;
        int bx, by;    // the one black pixel
        float ninths;  // expected ink in ninths
    } cases[] = {
        {0.0f, 43, 29, 1.0f}, {0.0f, 29, 43, 1.0f}, {0.0f, 36, 36, 1.0f},
        {0.0f, 42, 29, 0.0f}, {0.0f, 44, 29, 0.0f}, {0.0f, 43, 30, 0.0f},
        // Rotation 90: the cell centre maps to (12, 36); tap (p = 1, q = -1)
        // lies at (12 + 7.2, 36 + 7.2).
        {90.0f, 19, 43, 1.0f}, {90.0f, 12, 36, 1.0f}, {90.0f, 43, 29, 0.0f},
    };
    for (const Case &k : cases) {
        TestWorld w(48, 48, PF_PixelFormat_ARGB32);
        w.Fill8(255, 255, 255);
        w.Set8(k.bx, k.by, 255, 0, 0, 0);
        DotweaverInfo s = DefaultTestSettings();
        s.rotation = k.rotation;
        RenderContext c = MakeTestContext(s, &w);
        EXPECT_NEAR(CellTone(&c, 0, 0, 0), k.ninths / 9.0f * c.max_dot_radius, 1e-5)
            << k.rotation << ": " << k.bx << ", " << k.by;
    }
}

TEST(CellTone, SmallCellTapsFallBackToOnePixel) {
    // cell_px 2: taps 0.6 apart would collapse; they are 1 pixel apart.
    // Cell (0, 0) of an 8 x 8 world centres on (5, 5); taps 4, 5, 6.
    for (int bx : {3, 4, 6, 7}) {
        TestWorld w(8, 8, PF_PixelFormat_ARGB32);
        w.Fill8(255, 255, 255);
        w.Set8(bx, 5, 255, 0, 0, 0);
        DotweaverInfo s = DefaultTestSettings();
        s.cell_size = 2.0f;
        RenderContext c = MakeTestContext(s, &w);
        float expected = (bx == 4 || bx == 6) ? c.max_dot_radius / 9.0f : 0.0f;
        EXPECT_NEAR(CellTone(&c, 0, 0, 0), expected, 1e-6) << bx;
    }
}

TEST(ContinuousLineHalfWidth, UniformSources) {
    TestWorld w(48, 48, PF_PixelFormat_ARGB32);
    for (bool invert : {false, true}) {
        for (int value : {255, 0}) {
            w.Fill8(value, value, value);
            DotweaverInfo s = DefaultTestSettings();
            s.invert = invert;
            s.dot_scale = 1.5f;
            RenderContext c = MakeTestContext(s, &w);
            float floor_width = 0.035f * c.cell_px * c.dot_scale_clamped;
            bool black = (value == 0) != invert;
            float expected = black ? c.max_dot_radius + floor_width : floor_width;
            EXPECT_EQ(ContinuousLineHalfWidth(&c, 3.0f, 12.0f, 0), expected)
                << "invert " << invert << " value " << value;
        }
    }
}

// Line taps at Cell Size 24 lie 5.28 pixels apart along u: at u = 0 on row
// 0's centre line (v = 12) they read x = 24, 29.28 and 18.72 on row 36.
TEST(ContinuousLineHalfWidth, TapsAlongTheLine) {
    struct Case {
        float cell_size;
        int bx;
        float thirds;
    } cases[] = {
        {24.0f, 29, 1.0f}, {24.0f, 19, 1.0f}, {24.0f, 24, 1.0f},
        {24.0f, 28, 0.0f}, {24.0f, 20, 0.0f}, {24.0f, 30, 0.0f},
        // Cell Size 2: 0.44 pixels falls back to 1 pixel (row centre 25).
        {2.0f, 25, 1.0f}, {2.0f, 23, 1.0f}, {2.0f, 26, 0.0f},
    };
    for (const Case &k : cases) {
        TestWorld w(48, 48, PF_PixelFormat_ARGB32);
        w.Fill8(255, 255, 255);
        DotweaverInfo s = DefaultTestSettings();
        s.cell_size = k.cell_size;
        RenderContext c = MakeTestContext(s, &w);
        float v = 0.5f * c.cell_px;
        int by = (int)(24.0f + v);
        w.Set8(k.bx, by, 255, 0, 0, 0);
        float expected = k.thirds / 3.0f * c.max_dot_radius + 0.035f * c.cell_px;
        EXPECT_NEAR(ContinuousLineHalfWidth(&c, 0.0f, v, 0), expected, 1e-5)
            << k.cell_size << ": " << k.bx;
    }
}

}  // namespace
