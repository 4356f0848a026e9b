// Dot shapes: reference points, digits, masks and a comparison of every
// shape against a plain double-precision computation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/ShapeReference.h"
#include "halftone/HalftoneFormulas.h"
#include "halftone/NumberDigit.h"
#include "halftone/ShapeTables.h"
#include "halftone/Shapes.h"

using namespace dwcore;

namespace {

using scalar::SmoothEdge;

TEST(SmoothEdge, RampGuardAndClamp) {
    EXPECT_EQ(SmoothEdge(-1.0f, 1.0f, 0.0f), 0.5f);
    EXPECT_EQ(SmoothEdge(-1.0f, 1.0f, -1.0f), 0.0f);
    EXPECT_EQ(SmoothEdge(-1.0f, 1.0f, 5.0f), 1.0f);
    EXPECT_EQ(SmoothEdge(-1.0f, 1.0f, -5.0f), 0.0f);
    EXPECT_FLOAT_EQ(SmoothEdge(0.0f, 4.0f, 1.0f), 0.15625f);  // q = 1/4: q^2 (3 - 2q)
    // A ramp narrower than 1e-5 is a step at e0.
    EXPECT_EQ(SmoothEdge(2.0f, 2.000005f, 2.0f), 1.0f);
    EXPECT_EQ(SmoothEdge(2.0f, 2.000005f, 1.999999f), 0.0f);
    EXPECT_EQ(SmoothEdge(2.0f, 2.0f, 2.0f), 1.0f);
}

TEST(SegmentDistanceSquared, ProjectsAndClamps) {
    EXPECT_EQ(SegmentDistanceSquared(1.0f, 2.0f, 0.0f, 0.0f, 4.0f, 0.0f), 4.0f);   // middle
    EXPECT_EQ(SegmentDistanceSquared(-3.0f, 4.0f, 0.0f, 0.0f, 4.0f, 0.0f), 25.0f); // before a
    EXPECT_EQ(SegmentDistanceSquared(7.0f, 4.0f, 0.0f, 0.0f, 4.0f, 0.0f), 25.0f);  // past b
    EXPECT_EQ(SegmentDistanceSquared(3.0f, 4.0f, 0.0f, 0.0f, 0.0f, 0.0f), 25.0f);  // a = b
}

TEST(ShapeCoverage, ZeroOrNegativeRadiusDrawsNothing) {
    for (int shape = -1; shape <= 12; ++shape) {
        for (float r : {0.0f, -1.0f, -0.0f}) {
            EXPECT_EQ(ShapeCoverage(shape, 0.0f, 0.0f, r, 1.0f, 0, 0, 0), 0.0f) << shape;
            EXPECT_EQ(ShapeCoverage(shape, 0.3f, -0.2f, r, 1.0f, 3, 4, 1), 0.0f) << shape;
        }
    }
}

TEST(ShapeCoverage, ReferencePoints) {
    const float r = 10.0f;
    struct Case {
        int shape;
        float x, y, r, w, expected, tolerance;
    } cases[] = {
        {Circle, 0, 0, 5, 1, 1, 0},
        {Circle, 0, 0, 0.5f, 1, 1 - 0.15625f, 1e-6f},  // r < W: 1 - SmoothEdge(-0.5, 1.5, 0)
        {Circle, 0, 0, 0.001f, 1, 0.5f, 0.002f},
        {Circle, 10, 0, 10, 1, 0.5f, 0}, {Circle, 0, -11, 10, 1, 0, 0},
        {Circle, 6, 6, 10, 1, 1, 0},
        {Square, 8, 0, 8, 1, 0.5f, 0}, {Square, 9, 0, 8, 1, 0, 0},
        {Square, 7, 0, 8, 1, 1, 0},    {Square, 7.5f, -7.5f, 8, 1, 1 - 0.15625f, 1e-6f},
        {Square, -8, 8, 8, 1, 0.5f, 0},  // corners stay square
        {Line, 0, 2.2f, 10, 1, 0.5f, 1e-6f}, {Line, 10, 0, 10, 1, 0.5f, 0},
        {Line, 0, 3.2f, 10, 1, 0, 1e-6f},  {Line, 0, 0.5f, 1, 1, 1 - 0.15625f, 1e-6f},  // t = W
        {Star, r, 0, r, 1, 0.5f, 1e-5f},
        {Star, 0.3f * r * 0.80901699f, 0.3f * r * 0.58778525f, r, 1, 0.5f, 1e-5f},  // 36 deg
        {Star, 0, 0, r, 1, 1, 0},
        {Star2, 0, -r, r, 1, 0.5f, 0}, {Star2, 0, 0, r, 1, 1, 0},
        {Star2, 0, r, r, 1, 0, 0},  // between the two lower points
        {Hexagon, 0, 0.8660254f * r, r, 1, 0.5f, 0}, {Hexagon, 0, -0.8660254f * r, r, 1, 0.5f, 0},
        {Hexagon, r, 0, r, 1, 0.5f, 0},               {Hexagon, 0, 0, r, 1, 1, 0},
        {Flower, r, 0, r, 1, 0, 0},  {Flower, 0, -r, r, 1, 0, 0}, {Flower, 12, 3, r, 1, 0, 0},
        {Flower, 0, 0, r, 1, 1, 0},  {Heart, -r, 0, r, 1, 0, 0},  {Heart, 0, r, r, 1, 0, 0},
        {Heart, 0, 0, r, 1, 1, 0},   {Heart, 0.999f * r, 0, r, 1, 0, 0},
        {Triangle, 0, r, r, 1, 0.5f, 1e-5f}, {Triangle, 0, -0.5f * r, r, 1, 0.5f, 1e-5f},
        {Triangle, 0, 0, r, 1, 1, 0},
        {Triangle, r * 0.8660254f, -0.5f * r, r, 1, 0.5f, 1e-5f},  // vertex at -30 deg
        {0, 10, 0, 10, 1, 0.5f, 0}, {11, 10, 0, 10, 1, 0.5f, 0}, {-7, 0, 0, 5, 1, 1, 0},
    };
    for (const Case &k : cases) {
        float got = ShapeCoverage(k.shape, k.x, k.y, k.r, k.w, 0, 0, 0);
        EXPECT_NEAR(got, k.expected, k.tolerance)
            << "shape " << k.shape << " at (" << k.x << ", " << k.y << ") r " << k.r;
    }
}

TEST(ShapeCoverage, OutOfRangeShapesDrawCircles) {
    for (int shape : {0, 11, -3, 1000}) {
        for (float x : {0.0f, 3.0f, 7.6f, 9.2f}) {
            EXPECT_EQ(ShapeCoverage(shape, x, 0.5f, 8.0f, 1.2f, 2, 3, 0),
                      ShapeCoverage(Circle, x, 0.5f, 8.0f, 1.2f, 2, 3, 0));
        }
    }
}

TEST(NumberDigit, ReferenceCellsBothWidths) {
    struct Case {
        int32_t column, row, screen, digit32, digit64;
    } cases[] = {
        {0, 0, 0, 5, 3}, {1, 0, 0, 7, 4}, {0, 1, 0, 8, 5}, {-1, -1, 0, 3, 1},
    };
    for (const Case &k : cases) {
        EXPECT_EQ(NumberDigit<uint32_t>(k.column, k.row, k.screen), k.digit32);
        EXPECT_EQ(NumberDigit<uint64_t>(k.column, k.row, k.screen), k.digit64);
    }
    EXPECT_EQ(NumberDigit<uint32_t>(0, 0, 1), 5);
    EXPECT_EQ(NumberDigit<uint32_t>(0, 0, 2), 1);
    EXPECT_EQ(NumberDigit<uint32_t>(0, 0, 3), 7);
}

TEST(NumberDigit, NeverZeroAndMatchesPlainComputation) {
    for (int32_t s = 0; s < 4; ++s) {
        for (int32_t j = -40; j <= 40; j += 3) {
            for (int32_t i = -40; i <= 40; ++i) {
                int d32 = NumberDigit<uint32_t>(i, j, s), d64 = NumberDigit<uint64_t>(i, j, s);
                ASSERT_GE(d32, 1);
                ASSERT_LE(d32, 9);
                ASSERT_EQ(d32, (ref::Digit<uint32_t>(i, j, s)));
                ASSERT_EQ(d64, (ref::Digit<uint64_t>(i, j, s)));
            }
        }
    }
    for (int32_t i : {INT32_MIN, INT32_MAX}) {
        int d = NumberDigit<HashWord>(i, i, 3);
        EXPECT_TRUE(d >= 1 && d <= 9);
    }
}

// Each digit's segment centres are fully inked exactly where the digit lights
// the segment (r 20, W 1: every box is at least 2 deep).
TEST(SevenSegmentCoverage, LitSegmentsOfEveryDigit) {
    const float centre[7][2] = {{0, -0.76f}, {0.52f, -0.38f}, {0.52f, 0.38f}, {0, 0.76f},
                                {-0.52f, 0.38f}, {-0.52f, -0.38f}, {0, 0}};
    for (int digit = 1; digit <= 9; ++digit) {
        for (int s = 0; s < 7; ++s) {
            float got = SevenSegmentCoverage(centre[s][0] * 20, centre[s][1] * 20, 20, 1, digit);
            EXPECT_EQ(got, ref::SegmentLit(digit, s) ? 1.0f : 0.0f) << digit << " segment " << s;
        }
    }
    // The digit spans |x| <= 0.62 r and |y| <= 0.86 r.
    EXPECT_EQ(SevenSegmentCoverage(12.4f + 1.0f, 0, 20, 1, 8), 0.0f);
    EXPECT_EQ(SevenSegmentCoverage(0, -17.2f - 1.0f, 20, 1, 8), 0.0f);
    EXPECT_NEAR(SevenSegmentCoverage(12.4f, -7.6f, 20, 1, 8), 0.5f, 1e-5);
}

TEST(ShapeCoverage, NumberUsesTheNativeDigit) {
    // Cell (0, 0) of screen 0 shows 5 with 32-bit words and 3 with 64-bit
    // words: segment b is lit in 3, f in 5.
    bool wide = sizeof(HashWord) == 8;
    float b = ShapeCoverage(Number, 0.52f * 20, -0.38f * 20, 20, 1, 0, 0, 0);
    float f = ShapeCoverage(Number, -0.52f * 20, -0.38f * 20, 20, 1, 0, 0, 0);
    EXPECT_EQ(b, wide ? 1.0f : 0.0f);
    EXPECT_EQ(f, wide ? 0.0f : 1.0f);
}

TEST(MaskTables, SpotRows) {
    EXPECT_EQ(kFlowerMaskRows[0], 0u);
    EXPECT_EQ(kFlowerMaskRows[4], 0x00000003C0000000ull);
    EXPECT_EQ(kFlowerMaskRows[28], 0x1FFFFFC663FFFFF8ull);
    EXPECT_EQ(kFlowerMaskRows[40], 0x0000FFEC37FF0000ull);
    EXPECT_EQ(kFlowerMaskRows[59], 0x0003FFE007FFC000ull);
    EXPECT_EQ(kFlowerMaskRows[63], 0u);
    EXPECT_EQ(kHeartMaskRows[7], 0x0003FE00007FC000ull);
    EXPECT_EQ(kHeartMaskRows[13], 0x03FFFFFE7FFFFFC0ull);
    EXPECT_EQ(kHeartMaskRows[33], 0x01FFFFFFFFFFFF80ull);
    EXPECT_EQ(kHeartMaskRows[56], 0x0000000180000000ull);
    EXPECT_EQ(kHeartMaskRows[57], 0u);
    int flower = 0, heart = 0;
    for (int i = 0; i < 64; ++i) {
        for (int b = 0; b < 64; ++b) {
            flower += (int)((kFlowerMaskRows[i] >> b) & 1u);
            heart += (int)((kHeartMaskRows[i] >> b) & 1u);
        }
    }
    EXPECT_GT(flower, 1500);
    EXPECT_GT(heart, 1500);
}

// The heart's point is at the bottom (+y): the row below the centre is
// inked further down than above it, and the top rows are empty.
TEST(ShapeCoverage, MaskOrientation) {
    const float r = 32.0f;
    auto at = [r](float k) { return (k / 63.0f - 0.5f) * 2 * r; };  // mask index to offset
    // Heart rows 55 and 56 (its point) both hold columns 31 and 32; the
    // mirrored rows 7 and 8 at the top do not.
    EXPECT_EQ(ShapeCoverage(Heart, at(31.5f), at(55.5f), r, 1, 0, 0, 0), 1.0f);
    EXPECT_EQ(ShapeCoverage(Heart, at(31.5f), at(7.5f), r, 1, 0, 0, 0), 0.0f);
    // Flower rows 4 and 5 hold columns 30..33 and 29..34 only.
    EXPECT_EQ(ShapeCoverage(Flower, at(31.5f), at(4.5f), r, 1, 0, 0, 0), 1.0f);
    EXPECT_EQ(ShapeCoverage(Flower, at(20.0f), at(4.5f), r, 1, 0, 0, 0), 0.0f);
    // Halfway between a set and a clear column: the bilinear ramp.
    EXPECT_NEAR(ShapeCoverage(Flower, at(33.5f), at(4.0f), r, 1, 0, 0, 0), 0.5f, 1e-5);
}

// Every shape over a grid of points and a few radius / edge pairs, against
// the double-precision computation.
TEST(ShapeCoverage, AgreesWithPlainComputation) {
    struct Size {
        float r, w;
    } sizes[] = {{10.0f, 1.0f}, {7.3f, 0.45f}, {3.0f, 2.5f}, {20.0f, 0.05f}};
    for (int shape = 0; shape <= 10; ++shape) {
        for (const Size &sz : sizes) {
            for (int gy = -26; gy <= 26; ++gy) {
                for (int gx = -26; gx <= 26; ++gx) {
                    float x = gx * 0.47f * sz.r / 10.0f + 0.013f;
                    float y = gy * 0.47f * sz.r / 10.0f - 0.007f;
                    float got = ShapeCoverage(shape, x, y, sz.r, sz.w, 5, -2, 1);
                    double want = ref::Shape<HashWord>(shape, x, y, sz.r, sz.w, 5, -2, 1);
                    ASSERT_NEAR(got, want, 2e-4) << "shape " << shape << " r " << sz.r << " w "
                                                << sz.w << " at " << x << ", " << y;
                    ASSERT_TRUE(got >= 0.0f && got <= 1.0f);
                }
            }
        }
    }
}

}  // namespace
