// The fast row renderers against the plain per-pixel ones: identical bytes on
// every golden case and on randomised settings, images and sizes, in every
// depth, on every instruction set this processor runs, whatever the row
// bands. Built once per hash width.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "frames/frame_fixture.h"
#include "golden/golden_cases.h"
#include "rows/FastRows.h"
#include "rows/ReferenceRows.h"
#include "rows/RowRenderers.h"
#include "render/ParallelRows.h"

using namespace dwcore;

namespace {

// Takes the same context and half-open row range [first, end) as the reference functions, plus the
// instruction set to run, so one caller can force each set in turn.
typedef void (*FastFn)(const RenderContext *, int32_t, int32_t, int32_t);

// Declared without a body, so a pixel type that has no specialisation below fails to compile
// instead of being compared against the wrong pair of renderers.
template <class Pixel>
struct Fns;
template <>
struct Fns<PF_Pixel8> {
    static constexpr RowFunction reference = RenderWorld8RowsReference;
    static constexpr FastFn fast = RenderWorld8RowsFast;
};
template <>
struct Fns<PF_Pixel16> {
    static constexpr RowFunction reference = RenderWorld16RowsReference;
    static constexpr FastFn fast = RenderWorld16RowsFast;
};
template <>
struct Fns<PF_PixelFloat> {
    static constexpr RowFunction reference = RenderWorldFloatRowsReference;
    static constexpr FastFn fast = RenderWorldFloatRowsFast;
};

// Compare loops over this list, so an empty one would let every comparison pass without rendering
// anything; InstructionSetsAreKnown asserts that the baseline set is in it.
std::vector<int32_t> Isas() {
    std::vector<int32_t> out;
    for (int32_t isa : {kFastRowsBaseline, kFastRowsAvx2, kFastRowsAvx512})
        if (FastRowsIsaSupported(isa)) out.push_back(isa);
    return out;
}

// Output pixels (without row padding) as bytes.
template <class Pixel>
std::vector<unsigned char> Pixels(const TestWorld<Pixel> &w) {
    std::vector<unsigned char> out;
    for (int y = 0; y < w.world.height; ++y) {
        // Steps by rowbytes but copies only width pixels, so worlds with different strides still
        // give vectors that line up byte for byte.
        const unsigned char *row = w.bytes.data() + (size_t)y * w.world.rowbytes;
        out.insert(out.end(), row, row + (size_t)w.world.width * sizeof(Pixel));
    }
    return out;
}

// Empty string when equal, else where the first difference is.
template <class Pixel>
std::string FirstDifference(const std::vector<unsigned char> &want,
                            const std::vector<unsigned char> &got, int width) {
    // Must come first, because the loop below indexes got with positions taken from want.
    if (want.size() != got.size()) return "sizes differ";
    // Compares bits, not values: two NaNs match only with the same payload, and -0.0 differs from
    // 0.0, even though float comparison would say the opposite in both cases.
    for (size_t k = 0; k < want.size(); ++k)
        if (want[k] != got[k]) {
            // Turns a byte offset into a pixel index. For 4-byte pixels and width 64, byte 265 is
            // pixel 66, channel byte 1, reported as (2, 1), column first.
            const size_t px = k / sizeof(Pixel);
            std::ostringstream s;
            s << "pixel (" << px % (size_t)width << ", " << px / (size_t)width << ") channel byte "
              << k % sizeof(Pixel) << ": want " << (int)want[k] << " got " << (int)got[k];
            // Only PF_PixelFloat is 16 bytes wide, so this adds the four channel values for that
            // depth alone. They are copied out with memcpy because the storage is a byte vector,
            // not an array of floats.
            if (sizeof(Pixel) == 16) {
                float a[4], b[4];
                std::memcpy(a, &want[px * 16], 16);
                std::memcpy(b, &got[px * 16], 16);
                s << " (want " << a[0] << " " << a[1] << " " << a[2] << " " << a[3] << ", got " << b[0]
                  << " " << b[1] << " " << b[2] << " " << b[3] << ")";
            }
            return s.str();
        }
    return "";
}

// The rows [0, height) cut into a few bands at the given cut points.
void RenderInBands(FastFn fn, const RenderContext *ctx, int32_t isa, const std::vector<int> &cuts) {
    // Cuts must be ascending and lie within 0..height, since each one ends a band and starts the
    // next. {1, 17, 30} on 48 rows gives [0, 1), [1, 17), [17, 30) and [30, 48). A repeated cut,
    // or a cut at 0 or at the height, calls the renderer with an empty band.
    int start = 0;
    for (int cut : cuts) {
        fn(ctx, start, cut, isa);
        start = cut;
    }
    // The last band runs to the bottom of the frame, so an empty cut list renders everything in
    // one call.
    fn(ctx, start, ctx->output_world->height, isa);
}

// Renders ctx's frame with the reference and with the fast renderer on every
// instruction set (whole and in bands); returns a failure description or "".
template <class Pixel>
std::string Compare(RenderContext ctx, TestWorld<Pixel> &out, const std::vector<int> &cuts) {
    // ctx.output_world has to point at out.world: the renderers write through the context while
    // the results are read back from out.
    const int rows = out.world.height;
    // The reference starts from 0x5A and the fast renderer from 0xA5. A byte that neither of them
    // writes therefore differs and is reported, where a common fill would hide it.
    std::memset(out.bytes.data(), 0x5A, out.bytes.size());
    Fns<Pixel>::reference(&ctx, 0, rows);
    // Copied out now, because the same buffer is overwritten by every fast run below.
    const std::vector<unsigned char> want = Pixels(out);
    for (int32_t isa : Isas()) {
        for (int banded = 0; banded < 2; ++banded) {
            // Filled again before each run, so correct pixels left by the previous run cannot
            // stand in for ones this run fails to write.
            std::memset(out.bytes.data(), 0xA5, out.bytes.size());
            if (banded)
                RenderInBands(Fns<Pixel>::fast, &ctx, isa, cuts);
            else
                Fns<Pixel>::fast(&ctx, 0, rows, isa);
            const std::string d = FirstDifference<Pixel>(want, Pixels(out), out.world.width);
            if (!d.empty())
                return "isa " + std::to_string(isa) + (banded ? " banded: " : ": ") + d;
        }
    }
    return "";
}

TEST(FastPath, InstructionSetsAreKnown) {
    EXPECT_TRUE(FastRowsIsaSupported(kFastRowsBaseline));
    EXPECT_TRUE(FastRowsIsaSupported(FastRowsDefaultIsa()));
    EXPECT_FALSE(FastRowsIsaSupported(7));
}

// ---------------------------------------------------------------- golden cases

template <class Pixel>
std::string CompareGolden(const GoldenCase &c) {
    DotweaverInfo info = DefaultInfo();
    // The case changes only the settings it cares about; everything else stays at the defaults set
    // just before.
    c.setup(info);
    TestWorld<Pixel> in(64, 48), out(64, 48);
    in.Fill(GoldenSource<Pixel>);
    const RenderContext ctx = MakeContext(info, &in.world, &out.world, FormatOf<Pixel>());
    // The first band is a single row, and the others start on odd and even rows, so nothing may
    // depend on where a band begins.
    return Compare<Pixel>(ctx, out, {1, 17, 30});
}

TEST(FastPath, MatchesReferenceOnEveryGoldenCase) {
    for (const GoldenCase &c : GoldenCases()) {
        std::string d;
        // Any depth other than 16 or 32 is treated as 8 bits.
        if (c.depth == 16)
            d = CompareGolden<PF_Pixel16>(c);
        else if (c.depth == 32)
            d = CompareGolden<PF_PixelFloat>(c);
        else
            d = CompareGolden<PF_Pixel8>(c);
        EXPECT_EQ(d, "") << c.name;
        // The same settings in the two other depths.
        EXPECT_EQ(CompareGolden<PF_Pixel8>(c), "") << c.name << " at 8 bits";
        EXPECT_EQ(CompareGolden<PF_Pixel16>(c), "") << c.name << " at 16 bits";
        EXPECT_EQ(CompareGolden<PF_PixelFloat>(c), "") << c.name << " at float";
    }
}

// ---------------------------------------------------------------- random cases

struct Rng {
    // One generator feeds everything, so a case depends on all the draws before it. Adding,
    // removing or reordering a draw changes every later case of that test. The standard fixes the
    // output of mt19937 but not that of the distributions, so another standard library can produce
    // other cases from the same seed.
    std::mt19937 gen;
    explicit Rng(unsigned seed) : gen(seed) {}
    float Uniform(float lo, float hi) {
        return std::uniform_real_distribution<float>(lo, hi)(gen);
    }
    // Both ends are included, unlike Uniform, whose upper end is nominally excluded.
    int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); }
    bool Chance(float p) { return Uniform(0.0f, 1.0f) < p; }
    // Mostly the interesting low end of a slider, sometimes anywhere.
    float Slider(float lo, float hi, float typical_hi) {
        // Both branches share the lower bound. Slider(5, 500, 60) draws from 5..60 seven times in
        // ten and from 5..500 otherwise.
        return Chance(0.7f) ? Uniform(lo, typical_hi) : Uniform(lo, hi);
    }
    // Whole steps as the host's sliders give, or any value between.
    float MaybeWhole(float v, float step) { return Chance(0.5f) ? std::round(v / step) * step : v; }
};

// Settings anywhere within the controls' ranges, in plain units.
DotweaverInfo RandomInfo(Rng &rng) {
    // Many fields below are given an exact 0 or 1 with a fixed probability, because a continuous
    // draw would almost never land on these values, where an effect is fully off or fully on.
    DotweaverInfo i = DefaultInfo();
    i.shape = rng.Int(1, 10);
    if (rng.Chance(0.3f)) {
        i.mixed_shape_count = rng.Int(1, 5);
        // Only the first mixed_shape_count entries are drawn, and the same shape may appear more
        // than once.
        for (int k = 0; k < i.mixed_shape_count; ++k) i.mixed_shapes[k] = rng.Int(1, 10);
    } else {
        i.mixed_shape_count = 0;
    }
    // Four cells in five are 2 to 30 wide, so small random frames hold several of them; the rest
    // may reach 300, larger than the whole frame.
    i.cell_size = rng.MaybeWhole(rng.Chance(0.2f) ? rng.Uniform(2.0f, 300.0f) : rng.Uniform(2.0f, 30.0f), 1.0f);
    i.dot_scale = rng.Chance(0.1f) ? 0.0f : rng.MaybeWhole(rng.Uniform(0.0f, 2.0f), 0.01f);
    i.offset_x = rng.Chance(0.5f) ? 0.0f : rng.Slider(-2000.0f, 2000.0f, 40.0f);
    i.offset_y = rng.Chance(0.5f) ? 0.0f : rng.Slider(-2000.0f, 2000.0f, 40.0f);
    i.rotation = rng.Chance(0.3f) ? 0.0f : rng.Uniform(-720.0f, 720.0f);
    i.contrast = rng.MaybeWhole(rng.Uniform(0.0f, 3.0f), 0.01f);
    // Gives exactly 1 in 60% of cases, exactly 0 in 8% (0.4 * 0.2) and a value between in the
    // other 32%.
    i.mix = rng.Chance(0.6f) ? 1.0f : (rng.Chance(0.2f) ? 0.0f : rng.Uniform(0.0f, 1.0f));
    i.invert = rng.Chance(0.3f);
    i.transparent_bg = rng.Chance(0.3f);
    // Draws schemes 1 and 2 only; scheme 3 comes in through the scheme argument of RandomCase.
    i.color_scheme = rng.Int(1, 2);
    i.blend_style = rng.Int(1, 2);
    i.gradient_amount = rng.Chance(0.6f) ? 0.0f : rng.Uniform(0.0f, 1.0f);
    for (int k = 0; k < 2; ++k) {
        i.gradient_start[k] = rng.Uniform(-50.0f, 150.0f);
        // Each axis coincides with the start one time in ten, so about one case in a hundred has a
        // gradient of zero length, with no direction to project on.
        i.gradient_end[k] = rng.Chance(0.1f) ? i.gradient_start[k] : rng.Uniform(-50.0f, 150.0f);
    }
    for (int k = 0; k < 3; ++k) {
        i.start_color[k] = (float)rng.Int(0, 255) / 255.0f;
        i.end_color[k] = (float)rng.Int(0, 255) / 255.0f;
    }
    i.softness = rng.Uniform(0.0f, 1.0f);
    i.threshold = rng.Uniform(0.0f, 1.0f);
    i.wave_amount = rng.Chance(0.6f) ? 0.0f : rng.Uniform(0.0f, 1.0f);
    i.wave_scale = rng.Slider(5.0f, 500.0f, 60.0f);
    i.grain = rng.Chance(0.5f) ? 0.0f : rng.Uniform(0.0f, 1.0f);
    i.pre_exposure = rng.Chance(0.5f) ? 0.0f : rng.Uniform(-1.0f, 1.0f);
    i.shadow_detail = rng.Chance(0.5f) ? 0.0f : rng.Uniform(0.0f, 1.0f);
    i.highlight_detail = rng.Chance(0.5f) ? 0.0f : rng.Uniform(0.0f, 1.0f);
    i.paper_tint = rng.Chance(0.6f) ? 0.0f : rng.Uniform(0.0f, 1.0f);
    i.black_wear = rng.Chance(0.6f) ? 0.0f : rng.Uniform(0.0f, 1.0f);
    return i;
}

// The inks' controls anywhere within their ranges: often at their
// defaults, inks often with whole channels (0 or 255) and sometimes any byte.
void RandomInks(Rng &rng, DotweaverInfo &i) {
    i.black_generation = rng.Chance(0.3f) ? 1.0f : rng.MaybeWhole(rng.Uniform(0.0f, 1.0f), 0.01f);
    for (int k = 0; k < 4; ++k) {
        if (rng.Chance(0.6f)) i.ink_angles[k] = rng.MaybeWhole(rng.Uniform(-360.0f, 360.0f), 1.0f);
        // Skips only the colour of this ink; its angle has already been handled, so angle and
        // colour vary independently.
        if (rng.Chance(0.4f)) continue;
        for (int c = 0; c < 3; ++c)
            i.inks[k][c] = rng.Chance(0.3f) ? 0.0f
                                            : (rng.Chance(0.3f) ? 1.0f : (float)rng.Int(0, 255) / 255.0f);
    }
    i.misregistration = rng.Chance(0.3f) ? 0.0f : rng.MaybeWhole(rng.Uniform(0.0f, 50.0f), 1.0f);
}

// Has no general body: each depth needs its own specialisation, as its range and its odd values
// differ.
template <class Pixel>
Pixel RandomPixel(Rng &rng, int x, int y, int style);

// style 0: smooth picture; 1: noise; 2: flat areas of the extremes.
template <>
PF_Pixel8 RandomPixel<PF_Pixel8>(Rng &rng, int x, int y, int style) {
    // Braced initialisers are evaluated left to right, so the four draws reach the channels in a
    // fixed order; a function call's arguments would not guarantee that.
    if (style == 1) return PF_Pixel8{(A_u_char)rng.Int(0, 255), (A_u_char)rng.Int(0, 255),
                                     (A_u_char)rng.Int(0, 255), (A_u_char)rng.Int(0, 255)};
    if (style == 2) {
        // Blocks of 7 by 5 pixels alternate between the extremes, so edges fall at shifting
        // positions within any power-of-two group of pixels.
        const A_u_char v = ((x / 7 + y / 5) & 1) ? 255 : 0;
        return PF_Pixel8{255, v, v, (A_u_char)(255 - v)};
    }
    // The casts wrap modulo 256: at x = 60, y = 0 the first channel is 300, stored as 44. The
    // ramps therefore contain sudden jumps as well as smooth runs.
    return PF_Pixel8{(A_u_char)(x * 5 + y), (A_u_char)(x * 3), (A_u_char)(y * 4), (A_u_char)((x + y) * 2)};
}
template <>
PF_Pixel16 RandomPixel<PF_Pixel16>(Rng &rng, int x, int y, int style) {
    if (style == 1) return PF_Pixel16{(A_u_short)rng.Int(0, 32768), (A_u_short)rng.Int(0, 32768),
                                      (A_u_short)rng.Int(0, 32768), (A_u_short)rng.Int(0, 32768)};
    if (style == 2) {
        const A_u_short v = ((x / 7 + y / 5) & 1) ? 32768 : 0;
        return PF_Pixel16{32768, v, v, (A_u_short)(32768 - v)};
    }
    // The remainder keeps the colours in 0..32768, so x = 82 gives 32800 and is stored as 31.
    // Alpha has no remainder: it peaks at 27873 in a 90x70 random input but reaches 62810 in the
    // 203x131 wide frame, above 32768 yet still within 16 unsigned bits.
    return PF_Pixel16{(A_u_short)(x * 300 + y * 17), (A_u_short)(x * 400 % 32769),
                      (A_u_short)(y * 500 % 32769), (A_u_short)((x + y) * 250 % 32769)};
}
template <>
PF_PixelFloat RandomPixel<PF_PixelFloat>(Rng &rng, int x, int y, int style) {
    if (style == 1) {
        // Values outside 0..1 as float worlds may hold, now and then a NaN or an infinity.
        auto v = [&rng]() {
            if (rng.Chance(0.01f)) return std::numeric_limits<float>::quiet_NaN();
            if (rng.Chance(0.01f)) return rng.Chance(0.5f) ? std::numeric_limits<float>::infinity()
                                                           : -std::numeric_limits<float>::infinity();
            return rng.Uniform(-0.5f, 1.8f);
        };
        return PF_PixelFloat{v(), v(), v(), v()};
    }
    if (style == 2) {
        const float v = ((x / 7 + y / 5) & 1) ? 1.0f : 0.0f;
        return PF_PixelFloat{1.0f, v, v, 1.0f - v};
    }
    // Leaves 0..1 without any noise: x = 89 gives 1.78 in the second channel and 1.19 in alpha.
    return PF_PixelFloat{0.3f + x * 0.01f, x / 50.0f, y / 40.0f, (x + y) / 90.0f};
}

// scheme 0: the colour scheme drawn with the rest; else that scheme.
// inks: the inks' controls drawn too (else at their defaults).
template <class Pixel>
std::string RandomCase(Rng &rng, std::string &describe, int scheme = 0, bool inks = false) {
    DotweaverInfo info = RandomInfo(rng);
    // Overrides the scheme after RandomInfo has drawn one, so forcing a scheme does not shift the
    // other draws.
    if (scheme) info.color_scheme = scheme;
    if (inks) RandomInks(rng, info);
    const int in_w = rng.Int(1, 90), in_h = rng.Int(1, 70);
    // Mostly the same size as the input, sometimes larger (outside reads as zero) or smaller.
    int out_w = in_w, out_h = in_h;
    if (rng.Chance(0.3f)) {
        out_w = rng.Int(1, 100);
        out_h = rng.Int(1, 80);
    }
    // The two extra sizes are drawn separately and are whole multiples of the pixel size, from
    // zero to three pixels.
    TestWorld<Pixel> in(in_w, in_h, rng.Int(0, 3) * (int)sizeof(Pixel)),
        out(out_w, out_h, rng.Int(0, 3) * (int)sizeof(Pixel));
    const int style = rng.Int(0, 2);
    in.Fill([&](int x, int y) { return RandomPixel<Pixel>(rng, x, y, style); });
    // 1.0 is listed twice to make it twice as likely. The 0 and -1 entries are not usable scales,
    // and both renderers must still agree on them.
    const float factors[] = {1.0f, 1.0f, 0.5f, 0.25f, 0.333333f, 0.0f, -1.0f};
    const float dsx = factors[rng.Int(0, 6)];
    const float dsy = rng.Chance(0.7f) ? dsx : factors[rng.Int(0, 6)];
    const bool no_input = rng.Chance(0.03f);
    const RenderContext ctx =
        MakeContext(info, &in.world, &out.world, FormatOf<Pixel>(), dsx, dsy);
    // A copy that can be changed, as ctx is const; a null input must also give the same bytes from
    // both renderers.
    RenderContext run = ctx;
    if (no_input) run.input_world = nullptr;
    std::vector<int> cuts;
    // The count is drawn once, in the loop's initialiser. Cuts may repeat or equal 0 or out_h,
    // which makes empty bands.
    for (int k = 0, n = rng.Int(0, 3); k < n; ++k) cuts.push_back(rng.Int(0, out_h));
    // RenderInBands needs ascending cuts; unsorted ones would give bands whose end lies before
    // their start.
    std::sort(cuts.begin(), cuts.end());
    std::ostringstream s;
    // Twice the pixel size is the depth: 4, 8 and 16 bytes print as 8, 16 and 32.
    s << "depth " << sizeof(Pixel) * 2 << " in " << in_w << "x" << in_h << " out " << out_w << "x"
      << out_h << " downsample " << dsx << "," << dsy << " shape " << info.shape << " mixed "
      << info.mixed_shape_count << " cell " << info.cell_size << " dot " << info.dot_scale
      << " rot " << info.rotation << " scheme " << info.color_scheme << " blend "
      << info.blend_style << " wave " << info.wave_amount << " grain " << info.grain
      << " mix " << info.mix << " gradient " << info.gradient_amount << " tint " << info.paper_tint
      << " wear " << info.black_wear << " transparent " << info.transparent_bg << " style " << style
      << (no_input ? " no input" : "");
    if (inks) {
        s << " generation " << info.black_generation << " misregistration "
          << info.misregistration << " angles";
        for (float a : info.ink_angles) s << " " << a;
        s << " inks";
        for (const float(&ink)[3] : info.inks) s << " " << ink[0] << "," << ink[1] << "," << ink[2];
    }
    describe = s.str();
    return Compare<Pixel>(run, out, cuts);
}

TEST(FastPath, MatchesReferenceOnRandomSettingsAndImages) {
    // A fixed seed makes a reported case number repeatable with the same library.
    Rng rng(20261216u);
    int failures = 0;
    // Gives 200 cases to each depth. The loop ends after five failures, so one broken path does
    // not flood the log.
    for (int n = 0; n < 600 && failures < 5; ++n) {
        std::string describe, d;
        switch (n % 3) {
        case 0: d = RandomCase<PF_Pixel8>(rng, describe); break;
        case 1: d = RandomCase<PF_Pixel16>(rng, describe); break;
        default: d = RandomCase<PF_PixelFloat>(rng, describe); break;
        }
        if (!d.empty()) ++failures;
        EXPECT_EQ(d, "") << "case " << n << ": " << describe;
    }
}

// The four CMYK screens and their composition, on the same kind of random
// settings, images, sizes, depths and bands.
TEST(FastPath, MatchesReferenceOnRandomCmykSettingsAndImages) {
    // A seed of its own, so changes to the other random tests leave these cases as they are.
    Rng rng(20261217u);
    int failures = 0;
    for (int n = 0; n < 450 && failures < 5; ++n) {
        std::string describe, d;
        switch (n % 3) {
        case 0: d = RandomCase<PF_Pixel8>(rng, describe, 3); break;
        case 1: d = RandomCase<PF_Pixel16>(rng, describe, 3); break;
        default: d = RandomCase<PF_PixelFloat>(rng, describe, 3); break;
        }
        if (!d.empty()) ++failures;
        EXPECT_EQ(d, "") << "case " << n << ": " << describe;
    }
}

// The inks' controls (black generation, the four angles, the four inks,
// misregistration) in every scheme, on the same kind of random settings.
TEST(FastPath, MatchesReferenceOnRandomInkSettingsAndImages) {
    Rng rng(20261218u);
    int failures = 0;
    for (int n = 0; n < 360 && failures < 5; ++n) {
        std::string describe, d;
        // Changes scheme only after all three depths have had a turn: n = 0..2 use scheme 1, 3..5
        // scheme 2, 6..8 scheme 3, and n = 9 starts over. The 360 cases give 40 to each pair of
        // scheme and depth.
        const int scheme = 1 + (n / 3) % 3;
        switch (n % 3) {
        case 0: d = RandomCase<PF_Pixel8>(rng, describe, scheme, true); break;
        case 1: d = RandomCase<PF_Pixel16>(rng, describe, scheme, true); break;
        default: d = RandomCase<PF_PixelFloat>(rng, describe, scheme, true); break;
        }
        if (!d.empty()) ++failures;
        EXPECT_EQ(d, "") << "case " << n << ": " << describe;
    }
}

// Lattice points far off the frame, or not finite, leave the vector path.
TEST(FastPath, MatchesReferenceForFarAndNonFiniteLatticePoints) {
    DotweaverInfo info = DefaultInfo();
    info.cell_size = 2.0f;
    TestWorld<PF_Pixel8> in(37, 9), out(37, 9);
    in.Fill([](int x, int y) { return PF_Pixel8{255, (A_u_char)(x * 7), (A_u_char)(y * 20), 9}; });
    // 3.0e9 and 1.0e30 do not fit in a signed 32-bit integer, while -2.1e9 and 5.4e8 still do, so
    // both sides of that limit are covered along with infinity and NaN.
    const float origins[] = {3.0e9f, -2.1e9f, 1.0e30f, std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::quiet_NaN(), 5.4e8f};
    for (int shape : {1, 3, 4})
        for (float o : origins) {
            info.shape = shape;
            // Built afresh for each origin, so the values written into it below do not carry over
            // to the next round.
            RenderContext ctx = MakeContext(info, &in.world, &out.world, PF_PixelFormat_ARGB32);
            ctx.origin_x = o;
            EXPECT_EQ(Compare<PF_Pixel8>(ctx, out, {4}), "") << "shape " << shape << " origin " << o;
            // Puts x back at the middle of the 37-pixel width, so the second comparison has only y
            // out of range.
            ctx.origin_x = 18.5f;
            ctx.origin_y = o;
            EXPECT_EQ(Compare<PF_Pixel8>(ctx, out, {4}), "") << "shape " << shape << " origin y " << o;
        }
}

// A frame wide enough for many blocks per row, at each depth, through the
// shipped entry points and the threads of RenderWithContext.
template <class Pixel>
void CheckWideFrame(int shape, int scheme, int blend) {
    DotweaverInfo info = DefaultInfo();
    info.shape = shape;
    info.color_scheme = scheme;
    info.blend_style = blend;
    info.cell_size = 9.0f;
    info.rotation = 31.0f;
    info.grain = 0.3f;
    TestWorld<Pixel> in(203, 131), out(203, 131), want(203, 131);
    // Needed only to satisfy RandomPixel's signature: style 0 draws nothing from it, so the
    // picture depends on position alone.
    Rng rng(7);
    in.Fill([&](int x, int y) { return RandomPixel<Pixel>(rng, x, y, 0); });
    RenderContext ctx = MakeContext(info, &in.world, &want.world, FormatOf<Pixel>());
    Fns<Pixel>::reference(&ctx, 0, 131);
    // Redirects the same context instead of building a second one, so both renderers work from
    // identical derived settings. It relies on want and out having the same size.
    ctx.output_world = &out.world;
    // Unlike Compare, this names neither an instruction set nor any bands; both are left to the
    // entry point.
    RenderWithContext(&ctx);
    EXPECT_EQ(FirstDifference<Pixel>(Pixels(want), Pixels(out), 203), "")
        << "shape " << shape << " scheme " << scheme << " blend " << blend;
}

TEST(FastPath, MatchesReferenceThroughRenderWithContext) {
    for (int shape = 1; shape <= 10; ++shape) {
        // Scheme and blend follow the parity of the shape, so ten shapes cover the variants
        // without running every combination. Shape 1 gives 8 bits scheme 2, and float scheme 1
        // with blend 2; shape 2 swaps them.
        CheckWideFrame<PF_Pixel8>(shape, 1 + shape % 2, 1);
        CheckWideFrame<PF_Pixel16>(shape, 2, 2);
        CheckWideFrame<PF_PixelFloat>(shape, 1 + (shape + 1) % 2, 1 + shape % 2);
        // CMYK in every depth, Normal and Hard Mix.
        CheckWideFrame<PF_Pixel8>(shape, 3, 1 + shape % 2);
        // Takes the opposite parity to the two other depths, so each shape meets both blend styles
        // in CMYK.
        CheckWideFrame<PF_Pixel16>(shape, 3, 1 + (shape + 1) % 2);
        CheckWideFrame<PF_PixelFloat>(shape, 3, 1 + shape % 2);
    }
}

}  // namespace
