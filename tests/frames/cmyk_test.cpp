// The CMYK colour scheme: the separation the tone taps read, and the
// composition of the four screens into red, green and blue, on flat colours
// and ramps, against plain double-precision arithmetic.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "frames/frame_fixture.h"
#include "halftone/CellLattice.h"
#include "halftone/ToneSampling.h"
#include "rows/ReferenceRows.h"

using namespace dwcore;

namespace {

// 1 - ink of CMYK screen `screen` for a pixel of red, green, blue r, g, b in
// 0..1, in double precision.
double SeparatedToneD(double r, double g, double b, int screen) {
    const double k = 1.0 - std::max(r, std::max(g, b));
    if (screen == kScreenBlack) return 1.0 - k;
    if (k >= 1.0) return 1.0;
    const double v = screen == kScreenCyan ? r : (screen == kScreenMagenta ? g : b);
    return 1.0 - (1.0 - v - k) / (1.0 - k);
}

double Unit(double v) { return v != v ? 0.0 : std::min(1.0, std::max(0.0, v)); }

// The separation is computed in single precision from 1 - K, which for dark
// colours is a small difference of numbers near 1: allow for that rounding.
double Tolerance(double r, double g, double b) {
    const double largest = std::max(r, std::max(g, b));
    return 1e-6 + 1.2e-7 / std::max(largest, 1e-3);
}

struct Colour {
    double r, g, b;  // 0..1 (the float cases also outside, or NaN)
};

std::vector<Colour> FlatColoursAndRamps() {
    std::vector<Colour> out = {
        {1, 0, 0}, {0, 1, 1}, {1, 1, 0}, {0, 0, 1},    {0.5, 0.5, 0.5}, {1, 1, 1},
        {0, 0, 0}, {0.8, 0.47, 0.16}, {0.04, 0.98, 0.35}, {3 / 255.0, 2 / 255.0, 1 / 255.0},
    };
    for (int k = 0; k <= 20; ++k) {
        const double t = k / 20.0;
        out.push_back({t, 1.0 - t, 0.5 * t});  // hue ramp
        out.push_back({t, t, t});              // grey ramp
        out.push_back({t, 0.25 * t, 0.0});     // shade ramp of one colour
    }
    return out;
}

template <class Pixel>
Pixel MakePixel(const Colour &c);
template <>
PF_Pixel8 MakePixel<PF_Pixel8>(const Colour &c) {
    auto q = [](double v) { return (A_u_char)std::lround(v * 255.0); };
    return PF_Pixel8{255, q(c.r), q(c.g), q(c.b)};
}
template <>
PF_Pixel16 MakePixel<PF_Pixel16>(const Colour &c) {
    auto q = [](double v) { return (A_u_short)std::lround(v * 32768.0); };
    return PF_Pixel16{32768, q(c.r), q(c.g), q(c.b)};
}
template <>
PF_PixelFloat MakePixel<PF_PixelFloat>(const Colour &c) {
    return PF_PixelFloat{1.0f, (float)c.r, (float)c.g, (float)c.b};
}

// The 0..1 channels a pixel stands for, as the separation must read them.
Colour Stored(const PF_Pixel8 &p) { return {p.red / 255.0, p.green / 255.0, p.blue / 255.0}; }
Colour Stored(const PF_Pixel16 &p) {
    return {Unit(p.red / 32768.0), Unit(p.green / 32768.0), Unit(p.blue / 32768.0)};
}
Colour Stored(const PF_PixelFloat &p) { return {Unit(p.red), Unit(p.green), Unit(p.blue)}; }

template <class Pixel>
void CheckSeparation(const std::vector<Pixel> &pixels) {
    TestWorld<Pixel> in(1, 1), out(1, 1);
    DotweaverInfo info = DefaultInfo();
    info.color_scheme = 3;
    for (const Pixel &p : pixels) {
        in.at(0, 0) = p;
        const RenderContext ctx = MakeContext(info, &in.world, &out.world, FormatOf<Pixel>());
        const Colour s = Stored(p);
        for (int screen = kScreenCyan; screen <= kScreenBlack; ++screen) {
            const double want = SeparatedToneD(s.r, s.g, s.b, screen);
            EXPECT_NEAR(SampleValue(&ctx, 0.0f, 0.0f, screen), want, Tolerance(s.r, s.g, s.b))
                << sizeof(Pixel) * 2 << "-bit " << s.r << " " << s.g << " " << s.b << " screen "
                << screen;
        }
    }
}

TEST(CmykSeparation, MatchesDoublePrecisionInEveryDepth) {
    std::vector<PF_Pixel8> p8;
    std::vector<PF_Pixel16> p16;
    std::vector<PF_PixelFloat> pf;
    for (const Colour &c : FlatColoursAndRamps()) {
        p8.push_back(MakePixel<PF_Pixel8>(c));
        p16.push_back(MakePixel<PF_Pixel16>(c));
        pf.push_back(MakePixel<PF_PixelFloat>(c));
    }
    // 16-bit values above full scale, and float values outside 0..1, NaN
    // and infinities read clamped, NaN as 0.
    p16.push_back(PF_Pixel16{32768, 65535, 40000, 16384});
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    pf.push_back(PF_PixelFloat{1.0f, 1.7f, -0.3f, 0.4f});
    pf.push_back(PF_PixelFloat{1.0f, nan, 0.5f, 0.25f});
    pf.push_back(PF_PixelFloat{1.0f, nan, nan, nan});
    pf.push_back(PF_PixelFloat{1.0f, -inf, inf, 0.5f});
    CheckSeparation(p8);
    CheckSeparation(p16);
    CheckSeparation(pf);
}

// The cases the inks are known for, exactly: no stray ink from rounding.
TEST(CmykSeparation, ExactInksOfPrimariesGreysWhiteAndBlack) {
    TestWorld<PF_Pixel8> in(1, 1), out(1, 1);
    DotweaverInfo info = DefaultInfo();
    info.color_scheme = 3;
    struct Case {
        int r, g, b;
        float c, m, y, k;  // tones the screens read (1 - ink)
    } cases[] = {
        {255, 0, 0, 1, 0, 0, 1},    {0, 255, 255, 0, 1, 1, 1},       {255, 255, 0, 1, 1, 0, 1},
        {255, 255, 255, 1, 1, 1, 1}, {0, 0, 0, 1, 1, 1, 0},          {77, 77, 77, 1, 1, 1, 77 / 255.0f},
        {200, 200, 200, 1, 1, 1, 200 / 255.0f}, {1, 1, 1, 1, 1, 1, 1 / 255.0f},
    };
    for (const Case &k : cases) {
        in.at(0, 0) = PF_Pixel8{255, (A_u_char)k.r, (A_u_char)k.g, (A_u_char)k.b};
        const RenderContext ctx = MakeContext(info, &in.world, &out.world, PF_PixelFormat_ARGB32);
        const std::string name = std::to_string(k.r) + "," + std::to_string(k.g) + "," +
                                 std::to_string(k.b);
        EXPECT_EQ(SampleValue(&ctx, 0, 0, kScreenCyan), k.c) << name;
        EXPECT_EQ(SampleValue(&ctx, 0, 0, kScreenMagenta), k.m) << name;
        EXPECT_EQ(SampleValue(&ctx, 0, 0, kScreenYellow), k.y) << name;
        EXPECT_FLOAT_EQ(SampleValue(&ctx, 0, 0, kScreenBlack), k.k) << name;
    }
    // Outside the picture every screen reads paper.
    in.at(0, 0) = PF_Pixel8{255, 0, 0, 0};
    const RenderContext ctx = MakeContext(info, &in.world, &out.world, PF_PixelFormat_ARGB32);
    for (int screen = kScreenCyan; screen <= kScreenBlack; ++screen) {
        EXPECT_EQ(SampleValue(&ctx, 5.0f, 5.0f, screen), 1.0f) << screen;
        EXPECT_EQ(SampleValue(&ctx, 0.0f, 0.0f, screen), screen == kScreenBlack ? 0.0f : 1.0f);
    }
}

// ---------------------------------------------------------------- frames

constexpr int kW = 61, kH = 47;

// A frame of one flat colour, rendered by the plain renderer: the output's
// colour channels as 0..1 values, pixel by pixel.
template <class Pixel>
std::vector<Colour> RenderFlat(const Colour &c, int scheme, float rotation) {
    TestWorld<Pixel> in(kW, kH), out(kW, kH);
    const Pixel p = MakePixel<Pixel>(c);
    in.Fill([&](int, int) { return p; });
    DotweaverInfo info = DefaultInfo();
    info.color_scheme = scheme;
    info.cell_size = 8.0f;
    info.rotation = rotation;
    const RenderContext ctx = MakeContext(info, &in.world, &out.world, FormatOf<Pixel>());
    if (sizeof(Pixel) == 4) RenderWorld8RowsReference(&ctx, 0, kH);
    if (sizeof(Pixel) == 8) RenderWorld16RowsReference(&ctx, 0, kH);
    if (sizeof(Pixel) == 16) RenderWorldFloatRowsReference(&ctx, 0, kH);
    const double full = sizeof(Pixel) == 4 ? 255.0 : (sizeof(Pixel) == 8 ? 32768.0 : 1.0);
    std::vector<Colour> pixels;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const Pixel &o = out.at(x, y);
            pixels.push_back({o.red / full, o.green / full, o.blue / full});
        }
    return pixels;
}

// The mean of every channel of the pixels at least `margin` pixels inside
// the frame (cells on the edge take white from outside in their tone taps).
double Mean(const std::vector<Colour> &pixels, int margin) {
    double sum = 0.0;
    int n = 0;
    for (int y = margin; y < kH - margin; ++y)
        for (int x = margin; x < kW - margin; ++x) {
            const Colour &c = pixels[(size_t)y * kW + (size_t)x];
            sum += c.r + c.g + c.b;
            n += 3;
        }
    return sum / n;
}

struct FlatCase {
    const char *name;
    Colour colour;
    bool red_paper, green_paper, blue_paper;  // the channel is paper in every pixel
    bool grey;                                // red = green = blue in every pixel
    bool inked;                               // some pixel takes ink
};

const FlatCase kFlatCases[] = {
    // Red prints magenta and yellow only: no cyan and no black anywhere.
    {"red", {1, 0, 0}, true, false, false, false, true},
    // Cyan prints cyan only.
    {"cyan", {0, 1, 1}, false, true, true, false, true},
    {"yellow", {1, 1, 0}, true, true, false, false, true},
    // Greys print black only.
    {"grey", {0.5, 0.5, 0.5}, false, false, false, true, true},
    {"dark grey", {0.2, 0.2, 0.2}, false, false, false, true, true},
    {"white", {1, 1, 1}, true, true, true, true, false},
    {"black", {0, 0, 0}, false, false, false, true, true},
};

template <class Pixel>
void CheckFlatColours() {
    for (const FlatCase &k : kFlatCases)
        for (float rotation : {0.0f, 23.0f}) {
            const std::vector<Colour> px = RenderFlat<Pixel>(k.colour, 3, rotation);
            const std::string name = std::string(k.name) + " at " + std::to_string(sizeof(Pixel) * 2) +
                                     " bits, rotation " + std::to_string(rotation);
            size_t red_off = 0, green_off = 0, blue_off = 0, not_grey = 0, inked = 0;
            for (const Colour &c : px) {
                red_off += c.r != 1.0;
                green_off += c.g != 1.0;
                blue_off += c.b != 1.0;
                not_grey += c.r != c.g || c.g != c.b;
                inked += c.r < 1.0 || c.g < 1.0 || c.b < 1.0;
            }
            EXPECT_TRUE(!k.red_paper || red_off == 0) << name << ": " << red_off << " red pixels inked";
            EXPECT_TRUE(!k.green_paper || green_off == 0)
                << name << ": " << green_off << " green pixels inked";
            EXPECT_TRUE(!k.blue_paper || blue_off == 0)
                << name << ": " << blue_off << " blue pixels inked";
            EXPECT_TRUE(!k.grey || not_grey == 0) << name << ": " << not_grey << " pixels not grey";
            if (k.inked) {
                EXPECT_GT(inked, px.size() / 4) << name;
            } else {
                EXPECT_EQ(inked, 0u) << name;
            }
        }
}

TEST(CmykFrames, FlatColoursPrintTheirOwnInksAlone) {
    CheckFlatColours<PF_Pixel8>();
    CheckFlatColours<PF_Pixel16>();
    CheckFlatColours<PF_PixelFloat>();
}

// Black prints black ink alone (grey pixels: checked above), as dark as the
// B&W screen prints it: the black screen is the same screen turned by 45
// degrees, so inside the frame the two leave the same share of paper.
TEST(CmykFrames, BlackIsAsDarkAsTheBlackAndWhiteScreen) {
    for (float rotation : {0.0f, 23.0f, -61.0f}) {
        const std::vector<Colour> cmyk = RenderFlat<PF_PixelFloat>({0, 0, 0}, 3, rotation);
        const std::vector<Colour> bw = RenderFlat<PF_PixelFloat>({0, 0, 0}, 1, rotation);
        // Measured: 0.016 to 0.020 of paper for either, at these angles.
        EXPECT_LT(Mean(cmyk, 12), 0.03) << rotation;
        EXPECT_NEAR(Mean(cmyk, 12), Mean(bw, 12), 0.005) << rotation;
    }
}

// On a picture of ramps, each output channel is the paper its own screen and
// the black screen leave, multiplied in double precision.
TEST(CmykFrames, ChannelsAreInkPaperTimesBlackPaper) {
    TestWorld<PF_PixelFloat> in(kW, kH), out(kW, kH);
    in.Fill([](int x, int y) {
        return PF_PixelFloat{1.0f, x / (float)(kW - 1), y / (float)(kH - 1),
                             0.5f * (x + y) / (float)(kW + kH)};
    });
    DotweaverInfo info = DefaultInfo();
    info.color_scheme = 3;
    info.cell_size = 7.0f;
    info.rotation = -12.0f;
    const RenderContext ctx = MakeContext(info, &in.world, &out.world, PF_PixelFormat_ARGB128);
    RenderWorldFloatRowsReference(&ctx, 0, kH);
    HalftoneCellCache caches[kScreenCount];
    size_t coloured = 0;
    for (int y = 0; y < kH; ++y) {
        std::memset(caches, 0, sizeof(caches));
        for (int x = 0; x < kW; ++x) {
            double paper[kScreenCount];
            for (int s = kScreenCyan; s <= kScreenBlack; ++s)
                paper[s] = HalftoneValue(&ctx, x, y, s, &caches[s]);
            const PF_PixelFloat &o = out.at(x, y);
            EXPECT_NEAR(o.red, paper[kScreenCyan] * paper[kScreenBlack], 1e-7) << x << "," << y;
            EXPECT_NEAR(o.green, paper[kScreenMagenta] * paper[kScreenBlack], 1e-7) << x << "," << y;
            EXPECT_NEAR(o.blue, paper[kScreenYellow] * paper[kScreenBlack], 1e-7) << x << "," << y;
            EXPECT_EQ(o.alpha, 1.0f);
            coloured += o.red != o.green || o.green != o.blue;
        }
    }
    EXPECT_GT(coloured, (size_t)(kW * kH / 4));
}

}  // namespace
