// The integer hashes run on the platform's native unsigned long: 32-bit words
// in the Windows module, 64-bit words on 64-bit Unix. These renders go
// through the real module and the simulated host and show which hash the
// module computes: the digits of Number cells and the per-pixel noise of
// black wear and grain. The expected values come from a reference hash
// written here from the published steps, checked against the published
// reference values of both widths, for the width of this platform's long.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "support/checking-host/SimHost.h"

namespace {

using simhost::Depth;
using simhost::Image;

// h = a*374761393 + b*668265263 + c*2246822519; h ^= h >> 13;
// h *= 1274126177; h ^= h >> 16; low 24 bits. 32-bit words wrap at 2^32;
// 64-bit words take a, b, c sign-extended and wrap at 2^64.
uint32_t Hash32(int32_t a, int32_t b, int32_t c) {
    uint32_t h = uint32_t(a) * 374761393u + uint32_t(b) * 668265263u + uint32_t(c) * 2246822519u;
    h ^= h >> 13;
    h *= 1274126177u;
    h ^= h >> 16;
    return h & 0xFFFFFFu;
}

uint32_t Hash64(int32_t a, int32_t b, int32_t c) {
    uint64_t h = uint64_t(int64_t(a)) * 374761393ull + uint64_t(int64_t(b)) * 668265263ull +
                 uint64_t(int64_t(c)) * 2246822519ull;
    h ^= h >> 13;
    h *= 1274126177ull;
    h ^= h >> 16;
    return uint32_t(h & 0xFFFFFFull);
}

constexpr bool kLong32 = sizeof(unsigned long) == 4;
static_assert(sizeof(unsigned long) == 4 || sizeof(unsigned long) == 8, "32- or 64-bit long");

uint32_t NativeHash(int32_t a, int32_t b, int32_t c) {
    return kLong32 ? Hash32(a, b, c) : Hash64(a, b, c);
}

float Unit(uint32_t q) {
    const uint32_t bits = 0x33800001u;  // nearest single to 1/16777215
    float scale;
    std::memcpy(&scale, &bits, sizeof scale);
    return float(q) * scale;
}

float Noise(int x, int y, int stream) { return Unit(NativeHash(x, y, stream)); }

int Digit(int32_t column, int32_t row, int32_t screen) {
    const float g = Unit(NativeHash(column, row, screen * 17 + 97));
    return std::min(int(g * 9.0f), 8) + 1;
}

TEST(ReferenceHash, MatchesThePublishedValuesOfBothWidths) {
    struct Case {
        int x, y, stream;
        uint32_t w32, w64;
    } cases[] = {{0, 0, 0, 0, 0},
                 {1, 0, 0, 1339862, 1733078},
                 {0, 1, 0, 11379749, 304165},
                 {0, 0, 1, 13842010, 9385562},
                 {0, 0, 11, 11388349, 15905925},
                 {5, 7, 2, 2490842, 7543786}};
    for (const Case &k : cases) {
        EXPECT_EQ(Hash32(k.x, k.y, k.stream), k.w32) << k.x << "," << k.y << "," << k.stream;
        EXPECT_EQ(Hash64(k.x, k.y, k.stream), k.w64) << k.x << "," << k.y << "," << k.stream;
    }
    EXPECT_EQ(Unit(16777215u), 1.0f);
}

TEST(ReferenceHash, PublishedDigitsOfBothWidths) {
    // Screen 0, cells (0,0), (1,0), (0,1), (-1,-1).
    const int cells[4][2] = {{0, 0}, {1, 0}, {0, 1}, {-1, -1}};
    const int w32[4] = {5, 7, 8, 3}, w64[4] = {3, 4, 5, 1};
    for (int k = 0; k < 4; ++k) {
        auto digit = [&](uint32_t (*hash)(int32_t, int32_t, int32_t)) {
            const float g = Unit(hash(cells[k][0], cells[k][1], 97));
            return std::min(int(g * 9.0f), 8) + 1;
        };
        EXPECT_EQ(digit(Hash32), w32[k]) << k;
        EXPECT_EQ(digit(Hash64), w64[k]) << k;
    }
}

class HashWidthRender : public ::testing::Test {
protected:
    void SetUp() override {
        host_ = std::make_unique<simhost::Host>(DOTWEAVER_MODULE_PATH);
        host_->Start();
    }

    // An opaque black frame: every cell gets full ink.
    static Image Black(int w, int h, Depth depth) {
        Image img(w, h, depth);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                if (depth == Depth::k32) img.PxF(x, y).alpha = 1.0f;
                else img.Px8(x, y).alpha = 255;
            }
        return img;
    }

    Image Render(const Image &input) {
        simhost::FrameResult r = host_->Render(input);
        EXPECT_EQ(r.err, PF_Err_NONE);
        return r.output;
    }

    std::unique_ptr<simhost::Host> host_;
};

// Number cells of 100 pixels at Dot Scale 80% on black: dot radius
// r = 0.64 x 100 x 0.8 = 51.2, edge half-width W = 0.035 x 100 = 3.5. Every
// segment is 0.2r = 10.24 pixels thick, so the pixel nearest a segment's
// centre is fully inked when the segment is lit; a digit spans at most
// 0.86r = 44 pixels from its cell centre, so neighbours never touch it.
TEST_F(HashWidthRender, NumberDigitsFollowTheNativeHash) {
    auto &p = host_->params();
    p.SetValue("Shape", 8);  // Number
    p.SetValue("Cell Size", 100);
    p.SetValue("Dot Scale", 80);
    p.SetValue("Softness", 0);
    const int w = 400, h = 400;  // lattice origin (200, 200): cells -2..1 on both axes
    const Image out = Render(Black(w, h, Depth::k8));
    ASSERT_EQ(out.width, w);

    const float c = 100, r = 0.64f * 100 * 0.8f;
    // Segment centres a..g in units of r; standard seven-segment codes.
    const float centre[7][2] = {{0, -0.76f}, {0.52f, -0.38f}, {0.52f, 0.38f}, {0, 0.76f},
                                {-0.52f, 0.38f}, {-0.52f, -0.38f}, {0, 0}};
    const int codes[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
    auto drawn = [&](int i, int j) {
        int code = 0;
        for (int s = 0; s < 7; ++s) {
            const float cx = w / 2 + (i + 0.5f) * c + centre[s][0] * r;
            const float cy = h / 2 + (j + 0.5f) * c + centre[s][1] * r;
            const PF_Pixel8 &px = out.Px8(int(cx), int(cy));  // the pixel whose square holds the point
            EXPECT_EQ(px.red, px.green);
            if (px.red == 0) code |= 1 << s;
            else EXPECT_EQ(px.red, 255) << "segment " << s << " of cell " << i << "," << j;
        }
        for (int d = 0; d < 10; ++d)
            if (codes[d] == code) return d;
        return -1;
    };
    // The published cells of screen 0, then the whole visible grid.
    const int published[4][2] = {{0, 0}, {1, 0}, {0, 1}, {-1, -1}};
    const int published_digit[4] = {kLong32 ? 5 : 3, kLong32 ? 7 : 4, kLong32 ? 8 : 5,
                                    kLong32 ? 3 : 1};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(drawn(published[k][0], published[k][1]), published_digit[k])
            << "cell " << published[k][0] << "," << published[k][1];
    for (int j = -2; j <= 1; ++j)
        for (int i = -2; i <= 1; ++i) EXPECT_EQ(drawn(i, j), Digit(i, j, 0)) << "cell " << i << "," << j;
}

// Square dots of half side r = 0.64c with W = 0.035c cover their whole cell
// at full ink, so every pixel is ink (0) before the texture; float output
// shows the texture's value unrounded. In a 96 x 96 frame the 24-pixel cells
// (centres at 12, 36, 60, 84) keep all their tone taps (+-7.2) inside the
// black source: points outside it would read as white and shrink the dots.
void FullInkSquares(simhost::ParamSet &p) {
    p.SetValue("Shape", 2);  // Square
    p.SetValue("Cell Size", 24);
    p.SetValue("Dot Scale", 100);
    p.SetValue("Softness", 0);
}

TEST_F(HashWidthRender, FullInkWithoutTextureIsBlack) {
    FullInkSquares(host_->params());
    const Image out = Render(Black(96, 96, Depth::k32));
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            const PF_PixelFloat &px = out.PxF(x, y);
            ASSERT_EQ(px.red, 0.0f) << x << "," << y;
            ASSERT_EQ(px.green, 0.0f) << x << "," << y;
            ASSERT_EQ(px.blue, 0.0f) << x << "," << y;
        }
}

TEST_F(HashWidthRender, BlackWearFollowsTheNativeNoise) {
    FullInkSquares(host_->params());
    host_->params().SetValue("Black Wear", 100);
    const Image out = Render(Black(96, 96, Depth::k32));
    int worn = 0;
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            // Ink 0 moves towards paper by k = max(0, noise x 1.55 - 0.62) x 0.75.
            const float n = std::max(0.0f, Noise(x, y, 11) * 1.55f - 0.62f);
            const float k = n * 0.75f;
            const PF_PixelFloat &px = out.PxF(x, y);
            EXPECT_NEAR(px.red, k, 1e-6f) << x << "," << y;
            EXPECT_EQ(px.green, px.red);
            EXPECT_EQ(px.blue, px.red);
            if (k > 0) ++worn;
        }
    EXPECT_GT(worn, 0);
    // Pixel (0, 0): noise 11388349 (32-bit) or 15905925 (64-bit) of 16777215.
    const float expected00 = kLong32 ? (11388349.0f / 16777215 * 1.55f - 0.62f) * 0.75f
                                     : (15905925.0f / 16777215 * 1.55f - 0.62f) * 0.75f;
    EXPECT_NEAR(out.PxF(0, 0).red, expected00, 1e-5f);
}

TEST_F(HashWidthRender, GrainFollowsTheNativeNoisePerChannel) {
    FullInkSquares(host_->params());
    host_->params().SetValue("Grain", 100);
    const Image out = Render(Black(96, 96, Depth::k32));
    // Grain strength 0.3; each channel c <- clamp(c + (noise - 0.5) x 0.3 x 0.3, 0, 1),
    // red, green, blue on noise streams 1, 2, 3.
    auto grain = [](int x, int y, int stream) {
        return std::min(1.0f, std::max(0.0f, 0.0f + (Noise(x, y, stream) - 0.5f) * 0.3f * 0.3f));
    };
    int lifted = 0;
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            const PF_PixelFloat &px = out.PxF(x, y);
            EXPECT_NEAR(px.red, grain(x, y, 1), 1e-6f) << x << "," << y;
            EXPECT_NEAR(px.green, grain(x, y, 2), 1e-6f) << x << "," << y;
            EXPECT_NEAR(px.blue, grain(x, y, 3), 1e-6f) << x << "," << y;
            if (px.red > 0) ++lifted;
        }
    EXPECT_GT(lifted, 0);
    // Pixel (0, 0), red: noise 13842010 (32-bit) or 9385562 (64-bit).
    const float q = kLong32 ? 13842010.0f : 9385562.0f;
    EXPECT_NEAR(out.PxF(0, 0).red, (q / 16777215 - 0.5f) * 0.09f, 1e-5f);
}

}  // namespace
