// Whole frames through RenderWithContext: blend, alpha, depth scales,
// gradient, Hard Mix, grain, and independence from how rows are split.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "frames/frame_fixture.h"
#include "halftone/CellLattice.h"
#include "rows/PrintTexture.h"
#include "rows/RowRenderers.h"
#include "render/ParallelRows.h"

using namespace dwcore;

namespace {

// Arguments follow the memory order of PF_Pixel8, alpha first, so the byte strings compared below
// read the same way: "\0\xff\xff\xff" is white at alpha 0.
PF_Pixel8 Px8(int a, int r, int g, int b) {
    return PF_Pixel8{(A_u_char)a, (A_u_char)r, (A_u_char)g, (A_u_char)b};
}

// A source with smooth ramps and a varying alpha.
PF_Pixel8 Ramp8(int x, int y) { return Px8(100 + x, (x * 7) & 255, (y * 11) & 255, (x * y) & 255); }

// Mix 0 must return the source although the scheme and full grain set here would otherwise alter
// it. The output is 8 columns and 6 rows larger, and pixels beyond the source are expected as four
// zero bytes, alpha included.
TEST(Frames, MixZeroCopiesTheSourceBitForBit) {
    DotweaverInfo info = DefaultInfo();
    info.mix = 0.0f;
    info.color_scheme = 2;
    info.grain = 1.0f;
    TestWorld<PF_Pixel8> in8(40, 30), out8(48, 36);
    in8.Fill(Ramp8);
    RenderContext ctx = MakeContext(info, &in8.world, &out8.world, PF_PixelFormat_ARGB32);
    RenderWithContext(&ctx);
    for (int y = 0; y < 36; ++y)
        for (int x = 0; x < 48; ++x) {
            const PF_Pixel8 want = (x < 40 && y < 30) ? in8.at(x, y) : Px8(0, 0, 0, 0);
            ASSERT_EQ(std::memcmp(&out8.at(x, y), &want, 4), 0) << x << "," << y;
        }

    // Negative, huge and above-one floats would expose a clamp on the copy path. Whole buffers can
    // be compared because both share one stride and their padding starts at zero.
    TestWorld<PF_PixelFloat> inf(8, 8), outf(8, 8);
    inf.Fill([](int x, int y) { return PF_PixelFloat{-1.5f, 2.5f * x, 1e30f, -0.0f + y}; });
    ctx = MakeContext(info, &inf.world, &outf.world, PF_PixelFormat_ARGB128);
    RenderWithContext(&ctx);
    EXPECT_EQ(std::memcmp(inf.bytes.data(), outf.bytes.data(), inf.bytes.size()), 0);
}

// The expected grey is recomputed with HalftoneValue and cut, not rounded: 0.5 gives 127.5 and so
// 127.
TEST(Frames, FullMixBlackAndWhiteIsTruncatedGreyWithSourceAlpha) {
    DotweaverInfo info = DefaultInfo();
    info.cell_size = 8.0f;
    TestWorld<PF_Pixel8> in(33, 21), out(33, 21);
    in.Fill(Ramp8);
    RenderContext ctx = MakeContext(info, &in.world, &out.world, PF_PixelFormat_ARGB32);
    RenderWithContext(&ctx);
    HalftoneCellCache cache;
    int inked = 0;
    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 33; ++x) {
            // Clearing the cache for each pixel keeps the expected value from depending on what an
            // earlier pixel left in it.
            std::memset(&cache, 0, sizeof(cache));
            const float v = HalftoneValue(&ctx, x, y, 0, &cache);
            const int grey = (int)(v * 255.0f);
            const PF_Pixel8 p = out.at(x, y);
            ASSERT_EQ(p.alpha, in.at(x, y).alpha);
            ASSERT_EQ(p.red, grey);
            ASSERT_EQ(p.green, grey);
            ASSERT_EQ(p.blue, grey);
            inked += grey < 255;
        }
    // The loop would also agree on a blank sheet, so some pixel must be darker than 255.
    EXPECT_GT(inked, 0);
}

// With transparent_bg the alpha reports ink instead of the source's alpha: the opaque white source
// prints nothing and gives alpha 0, the black one gives 255.
TEST(Frames, TransparentPaperAndOpaqueInk) {
    DotweaverInfo info = DefaultInfo();
    info.transparent_bg = true;
    TestWorld<PF_Pixel8> white(20, 20), black(20, 20), out(20, 20);
    white.Fill([](int, int) { return Px8(255, 255, 255, 255); });
    black.Fill([](int, int) { return Px8(255, 0, 0, 0); });
    RenderContext ctx = MakeContext(info, &white.world, &out.world, PF_PixelFormat_ARGB32);
    RenderWithContext(&ctx);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) ASSERT_EQ(std::memcmp(&out.at(x, y), "\0\xff\xff\xff", 4), 0);
    // At Dot Scale 200 a black source's dots cover every pixel fully, away
    // from the frame's edge where the cells' taps read white outside.
    info.dot_scale = 2.0f;
    // The checked square, 4 to 15, stays half of this 8 pixel cell away from each side of the 20
    // pixel frame.
    info.cell_size = 8.0f;
    // A context holds a copy of the settings and values prepared from them, so a change to info
    // has no effect until MakeContext runs again.
    ctx = MakeContext(info, &black.world, &out.world, PF_PixelFormat_ARGB32);
    RenderWithContext(&ctx);
    for (int y = 4; y < 16; ++y)
        for (int x = 4; x < 16; ++x) ASSERT_EQ(std::memcmp(&out.at(x, y), "\xff\0\0\0", 4), 0);
}

TEST(Frames, DepthScales) {
    DotweaverInfo info = DefaultInfo();
    // Bare white paper: 32768 in 16 bits, never 65535; 1.0 in float.
    TestWorld<PF_Pixel16> in16(6, 6), out16(6, 6);
    in16.Fill([](int, int) { return PF_Pixel16{1234, 32768, 32768, 32768}; });
    RenderContext ctx = MakeContext(info, &in16.world, &out16.world, PF_PixelFormat_ARGB64);
    RenderWithContext(&ctx);
    const PF_Pixel16 p16 = out16.at(3, 3);
    EXPECT_EQ(p16.alpha, 1234);
    EXPECT_EQ(p16.red, 32768);
    EXPECT_EQ(p16.blue, 32768);

    TestWorld<PF_PixelFloat> inf(6, 6), outf(6, 6);
    inf.Fill([](int, int) { return PF_PixelFloat{0.25f, 1.0f, 1.0f, 1.0f}; });
    ctx = MakeContext(info, &inf.world, &outf.world, PF_PixelFormat_ARGB128);
    RenderWithContext(&ctx);
    EXPECT_EQ(outf.at(2, 2).alpha, 0.25f);
    EXPECT_EQ(outf.at(2, 2).green, 1.0f);

    // Float is never clamped at the end: at Mix 50% a source channel of 2.0
    // contributes 1.0 on top of the paper's 0.5.
    info.mix = 0.5f;
    inf.Fill([](int, int) { return PF_PixelFloat{3.0f, 2.0f, 2.0f, 2.0f}; });
    ctx = MakeContext(info, &inf.world, &outf.world, PF_PixelFormat_ARGB128);
    RenderWithContext(&ctx);
    EXPECT_EQ(outf.at(1, 1).red, 1.5f);
    // Alpha 3.0 comes through as it was, neither mixed with the paper nor held to 1.
    EXPECT_EQ(outf.at(1, 1).alpha, 3.0f);

    // Paper Tint 100% on bare paper.
    info = DefaultInfo();
    info.paper_tint = 1.0f;
    TestWorld<PF_Pixel8> in8(4, 4), out8(4, 4);
    in8.Fill([](int, int) { return Px8(255, 255, 255, 255); });
    ctx = MakeContext(info, &in8.world, &out8.world, PF_PixelFormat_ARGB32);
    RenderWithContext(&ctx);
    // Both depths fit a paper of 0.92, 0.84 and 0.66, cut after scaling: 0.92 * 255 = 234.6 gives
    // 234, and 0.92 * 32768 = 30146.56 gives 30146. The 16-bit render below reuses in16, which
    // still holds its white fill.
    EXPECT_EQ(out8.at(1, 1).red, 234);
    EXPECT_EQ(out8.at(1, 1).green, 214);
    EXPECT_EQ(out8.at(1, 1).blue, 168);
    ctx = MakeContext(info, &in16.world, &out16.world, PF_PixelFormat_ARGB64);
    RenderWithContext(&ctx);
    EXPECT_EQ(out16.at(1, 1).red, 30146);
    EXPECT_EQ(out16.at(1, 1).green, 27525);
    EXPECT_EQ(out16.at(1, 1).blue, 21626);
}

// The gradient runs from x = 4 to x = 20, so columns 2 and 22 check that t is held at 0 and 1
// outside it. The two colours are not set here and come from the parameter defaults.
TEST(Frames, GradientEndsAndZeroLengthGradient) {
    DotweaverInfo info = DefaultInfo();
    info.gradient_amount = 1.0f;
    info.gradient_start[0] = 4.0f;
    info.gradient_start[1] = 0.0f;
    info.gradient_end[0] = 20.0f;
    info.gradient_end[1] = 0.0f;
    TestWorld<PF_Pixel8> white(24, 4), out(24, 4);
    white.Fill([](int, int) { return Px8(255, 255, 255, 255); });
    RenderContext ctx = MakeContext(info, &white.world, &out.world, PF_PixelFormat_ARGB32);
    RenderWithContext(&ctx);
    // Before the start: the start colour (white).
    EXPECT_EQ(std::memcmp(&out.at(2, 1), "\xff\xff\xff\xff", 4), 0);
    // Beyond the end: the end colour (255, 128, 64), where s + (e - s) * t
    // rounds one step low in single precision for blue (63.99999 * 255).
    const PF_Pixel8 end = out.at(22, 1);
    EXPECT_EQ(end.red, 255);
    EXPECT_EQ(end.green, 128);
    EXPECT_EQ(end.blue, 63);

    // Full ink stays black under the gradient.
    TestWorld<PF_Pixel8> black(24, 4);
    black.Fill([](int, int) { return Px8(255, 0, 0, 0); });
    // The black source needs a taller frame, since in 4 rows each pixel would be close to an edge,
    // where taps read white. Column 20 lies at the gradient's end, where its colour would show
    // most if it leaked into the ink.
    TestWorld<PF_Pixel8> big_black(24, 24), big_out(24, 24);
    big_black.Fill([](int, int) { return Px8(255, 0, 0, 0); });
    info.dot_scale = 2.0f;
    info.cell_size = 8.0f;
    ctx = MakeContext(info, &big_black.world, &big_out.world, PF_PixelFormat_ARGB32);
    RenderWithContext(&ctx);
    EXPECT_EQ(std::memcmp(&big_out.at(20, 10), "\xff\0\0\0", 4), 0);

    // Start and end coincide: the direction becomes (1, 0) with unit length,
    // so the colour switches within one column at the start point.
    info = DefaultInfo();
    info.gradient_amount = 1.0f;
    info.gradient_start[0] = info.gradient_end[0] = 10.0f;
    info.gradient_start[1] = info.gradient_end[1] = 2.0f;
    ctx = MakeContext(info, &white.world, &out.world, PF_PixelFormat_ARGB32);
    RenderWithContext(&ctx);
    // These values fit a t measured at pixel centres: column 10 has its centre at 10.5, half a
    // pixel past the start, while columns 9 and 11 give -0.5 and 1.5, held to 0 and 1. Blue at
    // column 10 is 0.6254902 * 255 = 159.5, cut to 159.
    EXPECT_EQ(out.at(9, 0).blue, 255);   // t = 0
    EXPECT_EQ(out.at(10, 0).blue, 159);  // t = 0.5: 1 + (64/255 - 1) * 0.5 = 0.6254902
    EXPECT_EQ(out.at(11, 0).blue, 63);   // t = 1
}

TEST(Frames, HardMixThresholdBand) {
    DotweaverInfo info = DefaultInfo();
    info.blend_style = 2;
    TestWorld<PF_Pixel8> in(4, 4), out(4, 4);
    // This first context serves direct calls to HardMixValue, so the worlds can stay zeroed. Its
    // hard_mix flag also starts at zero and has to be derived from blend_style while the context
    // is prepared.
    RenderContext ctx = MakeContext(info, &in.world, &out.world, PF_PixelFormat_ARGB32);
    ASSERT_TRUE(ctx.hard_mix);
    struct Case {
        float halftone, tone, expected;
    } cases[] = {{0.5f, 0.5f, 0.5f}, {1.0f, 0.0f, 0.5f}, {0.475f, 0.5f, 0.0f},
                 {0.4f, 0.5f, 0.0f}, {0.525f, 0.5f, 1.0f}, {1.0f, 1.0f, 1.0f}};
    // The results follow the average of halftone and tone. An average of 0.5 gives 0.5, but 0.475
    // with 0.5 averages 0.4875 and is already 0, and 0.525 with 0.5 averages 0.5125 and is already
    // 1.
    for (const Case &c : cases)
        EXPECT_EQ(HardMixValue(&ctx, c.halftone, c.tone, 0, 0, 0), c.expected)
            << c.halftone << " " << c.tone;

    // Dot Scale 0 leaves bare paper (1) everywhere; a black source then
    // averages to exactly 0.5 and lands in the middle of the band: 127.
    info.dot_scale = 0.0f;
    in.Fill([](int, int) { return Px8(255, 0, 0, 0); });
    ctx = MakeContext(info, &in.world, &out.world, PF_PixelFormat_ARGB32);
    RenderWithContext(&ctx);
    EXPECT_EQ(std::memcmp(&out.at(3, 2), "\xff\x7f\x7f\x7f", 4), 0);
}

TEST(Frames, GrainIsColouredUnderNormalAndGreyUnderHardMix) {
    DotweaverInfo info = DefaultInfo();
    info.grain = 1.0f;
    info.dot_scale = 0.0f;  // bare paper: the grain alone moves the channels
    TestWorld<PF_Pixel8> in(16, 16), out(16, 16);
    in.Fill([](int, int) { return Px8(255, 255, 255, 255); });
    RenderContext ctx = MakeContext(info, &in.world, &out.world, PF_PixelFormat_ARGB32);
    RenderWithContext(&ctx);
    int coloured = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const PF_Pixel8 p = out.at(x, y);
            const A_u_char channels[3] = {p.red, p.green, p.blue};
            for (int k = 0; k < 3; ++k) {
                // Each channel takes its own noise through k + 1. A noise of 0.3 gives 1 - 0.2 *
                // 0.09 = 0.982, stored as 250; above 0.5 the sum passes 1 and is held there. The
                // two factors stay separate because the comparison is exact and folding them could
                // round differently.
                float c = 1.0f + (PixelNoise(x, y, k + 1) - 0.5f) * 0.3f * 0.3f;
                c = c > 1.0f ? 1.0f : c;
                ASSERT_EQ(channels[k], (int)(c * 255.0f)) << x << "," << y << " channel " << k;
            }
            // If PixelNoise ignored its third argument the check above would still pass, so this
            // count shows that the channels really differ.
            coloured += !(p.red == p.green && p.green == p.blue);
        }
    EXPECT_GT(coloured, 0);

    info.blend_style = 2;
    info.dot_scale = 1.0f;
    // Ramp8 has unequal channels and the grain is still at 1, so equal output channels show that
    // neither the source's colour nor per-channel noise gets past the threshold.
    in.Fill(Ramp8);
    ctx = MakeContext(info, &in.world, &out.world, PF_PixelFormat_ARGB32);
    RenderWithContext(&ctx);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const PF_Pixel8 p = out.at(x, y);
            ASSERT_TRUE(p.red == p.green && p.green == p.blue) << x << "," << y;
        }
}

// A busy setting that exercises every cache and texture path.
DotweaverInfo BusyInfo() {
    DotweaverInfo info = DefaultInfo();
    info.color_scheme = 2;
    info.shape = 5;
    // A cell of 9 turned by 17 does not line up with row 10 or the band edges used below, so cells
    // straddle the cuts and state carried between rows would show.
    info.cell_size = 9.0f;
    info.rotation = 17.0f;
    info.wave_amount = 0.6f;
    info.wave_scale = 40.0f;
    info.grain = 0.5f;
    info.black_wear = 0.5f;
    info.paper_tint = 0.3f;
    info.gradient_amount = 0.7f;
    return info;
}

TEST(Frames, RowsRenderedInTwoCallsEqualOneCall) {
    const DotweaverInfo info = BusyInfo();
    TestWorld<PF_Pixel8> in(37, 20), one(37, 20), two(37, 20);
    in.Fill(Ramp8);
    RenderContext a = MakeContext(info, &in.world, &one.world, PF_PixelFormat_ARGB32);
    RenderWorld8Rows(&a, 0, 20);
    RenderContext b = MakeContext(info, &in.world, &two.world, PF_PixelFormat_ARGB32);
    // The end row is exclusive, so row 10 belongs to the second call, which must not need anything
    // the first call worked out for row 9.
    RenderWorld8Rows(&b, 0, 10);
    RenderWorld8Rows(&b, 10, 20);
    EXPECT_EQ(one.bytes, two.bytes);
}

bool StartThread(void *slot, const RenderContext *ctx, RowFunction fn, RowBand band) {
    // The thread is built in storage supplied by RunRowBands, and the tests do not join it
    // themselves. Comparing the buffers right after RunRowBands therefore relies on the workers
    // having finished by then.
    new (slot) std::thread(fn, ctx, band.start, band.end);
    return true;
}

TEST(Frames, BandsOnManyThreadsEqualOneThread) {
    const DotweaverInfo info = BusyInfo();
    TestWorld<PF_PixelFloat> in(50, 130), single(50, 130), banded(50, 130);
    in.Fill([](int x, int y) { return PF_PixelFloat{1.0f, x / 50.0f, y / 130.0f, 0.5f}; });
    RenderContext a = MakeContext(info, &in.world, &single.world, PF_PixelFormat_ARGB128);
    RenderWorldFloatRows(&a, 0, 130);
    // A thread count of 0 plans four bands, cutting 130 rows at 32, 65 and 97; 3 cuts them at 43
    // and 86. Bands of unequal height are thus covered too.
    for (unsigned threads : {0u, 3u, 8u}) {
        RenderContext b = MakeContext(info, &in.world, &banded.world, PF_PixelFormat_ARGB128);
        const RowBandPlan plan = PlanRowBands(130, threads);
        // A plan of one band would compare a single thread with itself and prove nothing.
        ASSERT_GT(plan.count, 1);
        RunRowBands(&b, RenderWorldFloatRows, plan, StartThread);
        EXPECT_EQ(single.bytes, banded.bytes) << threads;
    }
}

TEST(Frames, UnknownPixelFormatRendersEightBit) {
    const DotweaverInfo info = DefaultInfo();
    TestWorld<PF_Pixel8> in(12, 12), a(12, 12), b(12, 12);
    in.Fill(Ramp8);
    RenderContext ca = MakeContext(info, &in.world, &a.world, PF_PixelFormat_ARGB32);
    // The cast makes a value outside the three formats used elsewhere. The worlds hold four-byte
    // pixels, so falling back to a wider format would misread them.
    RenderContext cb = MakeContext(info, &in.world, &b.world, (PF_PixelFormat)0x12345678);
    RenderWithContext(&ca);
    RenderWithContext(&cb);
    EXPECT_EQ(a.bytes, b.bytes);
}

}  // namespace
