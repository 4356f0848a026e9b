// The core built with 32-bit hash words, as the Windows deliverable runs it:
// the noise and the Number digits through the real entry points.
#include <gtest/gtest.h>

#include <cstring>

#include "halftone/IntHash.h"
#include "halftone/Shapes.h"
#include "rows/PrintTexture.h"

using namespace dwcore;

namespace {

static_assert(sizeof(HashWord) == 4, "this binary checks the 32-bit hash words");

TEST(Hash32, PixelNoiseReferenceValues) {
    struct Case {
        int x, y, stream;
        uint32_t hash;
    } cases[] = {{0, 0, 0, 0},        {1, 0, 0, 1339862}, {0, 1, 0, 11379749},
                 {0, 0, 1, 13842010}, {0, 0, 11, 11388349}, {5, 7, 2, 2490842}};
    uint32_t bits = 0x33800001u;
    float scale;
    std::memcpy(&scale, &bits, sizeof(scale));
    for (const auto &k : cases) {
        EXPECT_EQ(PixelNoise(k.x, k.y, k.stream), (float)k.hash * scale) << k.x << "," << k.y;
    }
}

// The digit of a Number cell, read back from which segments ShapeCoverage
// inks: a point at each segment's centre is fully inked exactly when lit.
int DrawnDigit(int32_t column, int32_t row, int32_t screen) {
    static const char *lit[10] = {"abcdef", "bc",    "abdeg", "abcdg",   "bcfg",
                                  "acdfg",  "acdefg", "abc",  "abcdefg", "abcdfg"};
    const float centre[7][2] = {{0, -0.76f}, {0.52f, -0.38f}, {0.52f, 0.38f}, {0, 0.76f},
                                {-0.52f, 0.38f}, {-0.52f, -0.38f}, {0, 0}};
    char segments[8] = {0};
    int n = 0;
    for (int s = 0; s < 7; ++s) {
        float c = ShapeCoverage(Number, centre[s][0] * 20, centre[s][1] * 20, 20, 1, column, row,
                                screen);
        if (c == 1.0f) segments[n++] = (char)('a' + s);
    }
    for (int d = 0; d < 10; ++d)
        if (std::strcmp(lit[d], segments) == 0) return d;
    return -1;
}

TEST(Hash32, NumberDigitsOnScreen) {
    struct Case {
        int32_t column, row, screen, digit;
    } cases[] = {{0, 0, 0, 5}, {1, 0, 0, 7}, {0, 1, 0, 8}, {-1, -1, 0, 3},
                 {0, 0, 1, 5}, {0, 0, 2, 1}, {0, 0, 3, 7}};
    for (const auto &k : cases) {
        EXPECT_EQ(DrawnDigit(k.column, k.row, k.screen), k.digit)
            << k.column << "," << k.row << " screen " << k.screen;
    }
}

}  // namespace
