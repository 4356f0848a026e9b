// Pixel noise, grain, black wear, paper tint and the wave.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/CoreFixture.h"
#include "halftone/IntHash.h"
#include "halftone/Wave.h"
#include "rows/PrintTexture.h"

using namespace dwcore;

namespace {

// One pixel and stream with the 24-bit hash expected from 32-bit and from 64-bit words. The two
// differ for the same input, so both are pinned.
struct NoiseCase {
    int x, y, stream;
    uint32_t hash32, hash64;
};
const NoiseCase kNoiseCases[] = {
    {0, 0, 0, 0, 0},
    {1, 0, 0, 1339862, 1733078},
    {0, 1, 0, 11379749, 304165},
    {0, 0, 1, 13842010, 9385562},
    {0, 0, 11, 11388349, 15905925},
    {5, 7, 2, 2490842, 7543786},
};

// The bit pattern fixes the scale exactly, one float step above 2^-24. With plain 2^-24 the
// largest hash, 16777215, would give just under 1.
float NoiseScale() {
    uint32_t bits = 0x33800001u;  // the float nearest 1/16777215
    float f;
    std::memcpy(&f, &bits, sizeof(f));
    return f;
}

// Both templates are instantiated on every platform, so a 64-bit build also checks the 32-bit
// results.
TEST(PixelNoise, ReferenceValuesBothWidths) {
    for (const NoiseCase &k : kNoiseCases) {
        EXPECT_EQ(IntHash24<uint32_t>(k.x, k.y, k.stream), k.hash32) << k.x << "," << k.y;
        EXPECT_EQ(IntHash24<uint64_t>(k.x, k.y, k.stream), k.hash64) << k.x << "," << k.y;
    }
}

TEST(PixelNoise, NativeWidthScaledToUnit) {
    bool wide = sizeof(HashWord) == 8;
    for (const NoiseCase &k : kNoiseCases) {
        // A 24-bit hash converts to float without rounding, so the product is rounded only once
        // and can be compared exactly.
        float expected = (float)(wide ? k.hash64 : k.hash32) * NoiseScale();
        EXPECT_EQ(PixelNoise(k.x, k.y, k.stream), expected);
    }
    EXPECT_EQ(16777215.0f * NoiseScale(), 1.0f);
    for (int y = -50; y < 50; y += 7) {
        for (int x = -50; x < 50; ++x) {
            float n = PixelNoise(x, y, 3);
            ASSERT_TRUE(n >= 0.0f && n <= 1.0f);
        }
    }
}

TEST(ApplyChannelGrain, OffLeavesChannelsAlone) {
    DotweaverInfo s = DefaultTestSettings();
    // 0.0003 is not zero but must still count as off: the exact comparisons leave no room for a
    // faint grain, and 1.5 and -0.5 show that the off path does not clamp either.
    for (float grain : {0.0f, 0.0003f}) {
        s.grain = grain;
        RenderContext c = MakeTestContext(s, nullptr);
        float r = 0.25f, g = 1.5f, b = -0.5f;  // out of range values stay too
        ApplyChannelGrain(&c, 3, 4, r, g, b);
        EXPECT_EQ(r, 0.25f);
        EXPECT_EQ(g, 1.5f);
        EXPECT_EQ(b, -0.5f);
    }
}

TEST(ApplyChannelGrain, IndependentStreamsWithinBounds) {
    DotweaverInfo s = DefaultTestSettings();
    s.grain = 1.0f;
    RenderContext c = MakeTestContext(s, nullptr);
    int differing = 0;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            float r = 0.5f, g = 0.5f, b = 0.5f;
            ApplyChannelGrain(&c, x, y, r, g, b);
            const float in[3] = {0.5f, 0.5f, 0.5f};
            const float out[3] = {r, g, b};
            for (int ch = 0; ch < 3; ++ch) {
                // Red, green and blue take streams 1, 2 and 3. At full grain the shift is (n -
                // 0.5) * 0.09, so n = 1 moves 0.5 to 0.545, the largest step either way.
                float n = PixelNoise(x, y, ch + 1);
                EXPECT_NEAR(out[ch], in[ch] + (n - 0.5) * 0.3 * 0.3, 1e-6);
                EXPECT_LE(std::fabs(out[ch] - 0.5f), 0.045f + 1e-6f);
            }
            differing += (r != g || g != b);
        }
    }
    EXPECT_GT(differing, 60);  // coloured grain, even on grey
    float r = 0.0f, g = 1.0f, b = 1.0f;
    // The channels are not reset between pixels. They start at the ends of the range, so an
    // outward push fails unless the result is clamped.
    for (int x = 0; x < 16; ++x) {
        ApplyChannelGrain(&c, x, 0, r, g, b);
        EXPECT_TRUE(r >= 0.0f && r <= 1.0f && g >= 0.0f && g <= 1.0f);
    }
}

TEST(ApplyPrintTexture, PaperTintOnWhite) {
    DotweaverInfo s = DefaultTestSettings();
    s.paper_tint = 1.0f;
    RenderContext c = MakeTestContext(s, nullptr);
    float r = 1.0f, g = 1.0f, b = 1.0f;
    ApplyPrintTexture(&c, 7, 9, r, g, b);
    EXPECT_EQ(r, 0.92f);
    EXPECT_EQ(g, 0.84f);
    EXPECT_EQ(b, 0.66f);
    // Full ink has no lightness to tint; mid grey moves half way at 50%.
    r = g = b = 0.0f;
    ApplyPrintTexture(&c, 7, 9, r, g, b);
    EXPECT_EQ(r, 0.0f);
    EXPECT_EQ(b, 0.0f);
    s.paper_tint = 0.5f;
    c = MakeTestContext(s, nullptr);
    r = g = b = 0.5f;
    ApplyPrintTexture(&c, 7, 9, r, g, b);
    // The weight 0.25 is the tint setting 0.5 times the lightness 0.5; red goes 0.42 * 0.25
    // towards 0.92, ending at 0.605.
    EXPECT_FLOAT_EQ(r, 0.5f + 0.42f * 0.25f);
    EXPECT_FLOAT_EQ(g, 0.5f + 0.34f * 0.25f);
    EXPECT_FLOAT_EQ(b, 0.5f + 0.16f * 0.25f);
}

TEST(ApplyPrintTexture, BlackWearOnFullInk) {
    DotweaverInfo s = DefaultTestSettings();
    s.black_wear = 1.0f;
    RenderContext c = MakeTestContext(s, nullptr);
    int worn = 0, kept = 0;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            float r = 0.0f, g = 0.0f, b = 0.0f;
            ApplyPrintTexture(&c, x, y, r, g, b);
            double n = PixelNoise(x, y, 11);
            // Wear starts above n = 0.4, where n * 1.55 reaches 0.62. For example n = 0.8 gives
            // 0.62 * 0.75 = 0.465, and n = 1 gives the upper bound 0.6975.
            double k = std::max(0.0, n * 1.55 - 0.62) * 0.75;
            EXPECT_NEAR(r, k, 1e-6);
            EXPECT_EQ(r, g);
            EXPECT_EQ(g, b);
            EXPECT_LE(r, 0.6975f + 1e-6f);
            if (n <= 0.4) {
                EXPECT_EQ(r, 0.0f);
                ++kept;
            } else {
                ++worn;
            }
            // Bare paper stays paper.
            float pr = 1.0f, pg = 1.0f, pb = 1.0f;
            ApplyPrintTexture(&c, x, y, pr, pg, pb);
            EXPECT_EQ(pr, 1.0f);
        }
    }
    // Both counts must be non-zero, otherwise one of the two branches above was never exercised.
    EXPECT_GT(worn, 0);
    EXPECT_GT(kept, 0);
}

TEST(ApplyPrintTexture, WearThenTint) {
    DotweaverInfo s = DefaultTestSettings();
    s.black_wear = 1.0f;
    s.paper_tint = 1.0f;
    RenderContext c = MakeTestContext(s, nullptr);
    // Find a worn pixel; the tint then acts on the lightened value.
    for (int x = 0; x < 64; ++x) {
        double n = PixelNoise(x, 0, 11);
        // Starting at 0.5 keeps clear of the 0.4 threshold, so k needs no clamp at zero below.
        if (n <= 0.5) continue;
        float r = 0.0f, g = 0.0f, b = 0.0f;
        ApplyPrintTexture(&c, x, 0, r, g, b);
        double k = (n * 1.55 - 0.62) * 0.75;
        // The worn grey k is both the value tinted and the lightness that weights the tint. With n
        // = 0.8, k = 0.465 and red becomes 0.465 + 0.455 * 0.465 = 0.6766. Tinting first would
        // leave black unchanged and end at k alone.
        EXPECT_NEAR(r, k + (0.92 - k) * k, 1e-5);
        EXPECT_NEAR(b, k + (0.66 - k) * k, 1e-5);
        return;
    }
    FAIL() << "no worn pixel in the first 64";
}

TEST(ApplyWave, OffAndOrigin) {
    DotweaverInfo s = DefaultTestSettings();
    s.wave_amount = 0.0f;
    s.wave_scale = 7.0f;
    RenderContext c = MakeTestContext(s, nullptr);
    float u = 13.25f, v = -4.5f;
    ApplyWave(&c, u, v);
    EXPECT_EQ(u, 13.25f);
    EXPECT_EQ(v, -4.5f);

    s.wave_amount = 1.0f;
    s.wave_scale = 120.0f;
    c = MakeTestContext(s, nullptr);
    u = 0.0f;
    v = 0.0f;
    ApplyWave(&c, u, v);
    // At the origin the inner cosine is 1 and the linear term is 0, leaving only the phase
    // constants 1.75 and 1.35.
    EXPECT_NEAR(u, std::sin(1.75) * c.wave_amplitude, 1e-5);
    EXPECT_NEAR(v, std::sin(1.35) * c.wave_amplitude, 1e-5);
    EXPECT_NEAR(u / c.wave_amplitude, 0.98399, 1e-5);
    EXPECT_NEAR(v / c.wave_amplitude, 0.97572, 1e-5);
}

TEST(ApplyWave, BothDisplacementsUseTheUnmovedPoint) {
    DotweaverInfo s = DefaultTestSettings();
    s.wave_amount = 0.6f;
    s.wave_scale = 50.0f;
    RenderContext c = MakeTestContext(s, nullptr);
    const double two_pi = 6.283185307179586;
    for (float u0 : {-37.0f, 0.5f, 211.25f}) {
        for (float v0 : {-8.0f, 3.75f, 99.0f}) {
            float u = u0, v = v0;
            ApplyWave(&c, u, v);
            // The amplitude is 1.35 times the default cell of 24 pixels times 0.6, or 19.44. A
            // shift that large changes a by up to 0.39 of a turn, so computing v from the already
            // moved u would miss the 1e-4 tolerance.
            double a = u0 / 50.0, b = v0 / 50.0, amp = 1.35 * 24 * 0.6;
            EXPECT_NEAR(u, u0 + amp * std::sin(std::cos(a * 2.113) * 1.75 + b * two_pi), 1e-4);
            EXPECT_NEAR(v, v0 + amp * std::sin(std::cos(b * 2.371) * 1.35 + a * two_pi), 1e-4);
        }
    }
}

}  // namespace
