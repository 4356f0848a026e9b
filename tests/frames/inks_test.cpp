// The inks: black generation in the CMYK separation, an angle and an ink per
// plate, the black ink of the B&W screen, and misregistration, against plain
// double-precision arithmetic and against the frame without them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "frames/frame_fixture.h"
#include "halftone/CellLattice.h"
#include "halftone/ToneSampling.h"
#include "rows/PrintTexture.h"
#include "rows/ReferenceRows.h"
#include "rows/RowRenderers.h"

using namespace dwcore;

namespace {

// 1 - ink of CMYK screen `screen` with black generation g, in double precision.
double SeparatedToneD(double r, double g, double b, int screen, double generation) {
    const double k = generation * (1.0 - std::max(r, std::max(g, b)));
    if (screen == kScreenBlack) return 1.0 - k;
    if (k >= 1.0) return 1.0;
    const double v = screen == kScreenCyan ? r : (screen == kScreenMagenta ? g : b);
    return 1.0 - (1.0 - v - k) / (1.0 - k);
}

// What an ink of channel value t leaves of a channel where its screen leaves p.
double InkLeavesD(double p, double t) {
    if (t == 0.0) return p;
    if (t == 1.0) return 1.0;
    return p + (1.0 - p) * t;
}

DotweaverInfo Cmyk() {
    DotweaverInfo info = DefaultInfo();
    info.color_scheme = 3;
    return info;
}

void SetInk(DotweaverInfo &info, int ink, int r, int g, int b) {
    info.inks[ink][0] = r / 255.0f;
    info.inks[ink][1] = g / 255.0f;
    info.inks[ink][2] = b / 255.0f;
}

TEST(InkSeparation, BlackGenerationMatchesDoublePrecision) {
    struct Colour {
        const char *name;
        int r, g, b;
    };
    const Colour colours[] = {
        {"black", 0, 0, 0},      {"dark grey", 51, 51, 51}, {"grey", 128, 128, 128},
        {"light grey", 204, 204, 204}, {"white", 255, 255, 255}, {"red", 255, 0, 0},
        {"green", 0, 255, 0},    {"blue", 0, 0, 255},       {"cyan", 0, 255, 255},
        {"magenta", 255, 0, 255}, {"yellow", 255, 255, 0},   {"skin", 224, 172, 140},
        {"dark skin", 120, 80, 60},
    };
    TestWorld<PF_Pixel8> in(1, 1), out(1, 1);
    for (double g : {0.0, 0.5, 1.0}) {
        DotweaverInfo info = Cmyk();
        info.black_generation = (float)g;
        for (const Colour &c : colours) {
            in.at(0, 0) = PF_Pixel8{255, (A_u_char)c.r, (A_u_char)c.g, (A_u_char)c.b};
            const RenderContext ctx = MakeContext(info, &in.world, &out.world, PF_PixelFormat_ARGB32);
            const double r = c.r / 255.0, gr = c.g / 255.0, b = c.b / 255.0;
            const double largest = std::max(r, std::max(gr, b));
            for (int screen = kScreenCyan; screen <= kScreenBlack; ++screen) {
                const double want = SeparatedToneD(r, gr, b, screen, g);
                EXPECT_NEAR(SampleValue(&ctx, 0.0f, 0.0f, screen), want,
                            1e-6 + 1.2e-7 / std::max(largest, 1e-3))
                    << c.name << " at g " << g << ", screen " << screen;
            }
            // Without black generation nothing prints black, and the colour
            // screens read the channels themselves.
            if (g == 0.0) {
                EXPECT_EQ(SampleValue(&ctx, 0.0f, 0.0f, kScreenBlack), 1.0f) << c.name;
                EXPECT_FLOAT_EQ(SampleValue(&ctx, 0.0f, 0.0f, kScreenCyan), (float)r) << c.name;
            }
        }
    }
}

// The composition of the four screens' papers into a channel, for a table
// of inks and papers, against double precision; the process inks exactly as
// the ink's own paper times the black's.
TEST(InkComposition, ChannelsMatchDoublePrecision) {
    TestWorld<PF_Pixel8> in(1, 1), out(1, 1);
    struct InkSet {
        const char *name;
        int inks[4][3];
    };
    const InkSet sets[] = {
        {"process", {{0, 255, 255}, {255, 0, 255}, {255, 255, 0}, {0, 0, 0}}},
        {"riso pink and blue", {{0, 120, 191}, {255, 72, 176}, {255, 255, 255}, {255, 255, 255}}},
        {"all white", {{255, 255, 255}, {255, 255, 255}, {255, 255, 255}, {255, 255, 255}}},
        {"brown black, odd inks", {{10, 200, 240}, {230, 20, 128}, {250, 230, 30}, {60, 40, 30}}},
    };
    const float papers[] = {0.0f, 0.1f, 0.5f, 0.73f, 1.0f};
    for (const InkSet &set : sets) {
        DotweaverInfo info = Cmyk();
        for (int k = 0; k < 4; ++k) SetInk(info, k, set.inks[k][0], set.inks[k][1], set.inks[k][2]);
        const RenderContext ctx = MakeContext(info, &in.world, &out.world, PF_PixelFormat_ARGB32);
        for (float c : papers)
            for (float m : papers)
                for (float y : papers)
                    for (float k : papers)
                        for (int ch = 0; ch < 3; ++ch) {
                            const float got = scalar::InkedChannel(&ctx, ch, c, m, y, k);
                            double want = 1.0;
                            const float p[4] = {c, m, y, k};
                            for (int i = 0; i < 4; ++i)
                                want *= InkLeavesD(p[i], set.inks[i][ch] / 255.0f);
                            EXPECT_NEAR(got, want, 4e-7) << set.name << " channel " << ch;
                            if (std::string(set.name) == "process") {
                                const float own = ch == 0 ? c : (ch == 1 ? m : y);
                                EXPECT_EQ(got, own * k) << "process channel " << ch;
                            }
                            if (std::string(set.name) == "all white") {
                                EXPECT_EQ(got, 1.0f);
                            }
                        }
    }
}

// A fluorescent pink alone, at half coverage, tints each channel halfway
// from the pink to white.
TEST(InkComposition, PinkInkAtHalfCoverage) {
    TestWorld<PF_Pixel8> in(1, 1), out(1, 1);
    DotweaverInfo info = Cmyk();
    SetInk(info, 0, 255, 255, 255);
    SetInk(info, 1, 255, 72, 176);
    SetInk(info, 2, 255, 255, 255);
    SetInk(info, 3, 255, 255, 255);
    const RenderContext ctx = MakeContext(info, &in.world, &out.world, PF_PixelFormat_ARGB32);
    const double want[3] = {1.0, 0.5 + 0.5 * 72 / 255.0, 0.5 + 0.5 * 176 / 255.0};
    for (int ch = 0; ch < 3; ++ch)
        EXPECT_NEAR(scalar::InkedChannel(&ctx, ch, 1.0f, 0.5f, 1.0f, 1.0f), want[ch], 1e-7) << ch;
}

constexpr int kW = 53, kH = 41;

// A picture of ramps with some of everything: dark, light and saturated.
template <class Pixel>
void FillRamps(TestWorld<Pixel> &in, double full) {
    in.Fill([&](int x, int y) {
        Pixel p;
        p.alpha = (decltype(p.alpha))full;
        p.red = (decltype(p.red))(full * x / (kW - 1));
        p.green = (decltype(p.green))(full * y / (kH - 1));
        p.blue = (decltype(p.blue))(full * 0.5 * (x + y) / (kW + kH));
        return p;
    });
}

// Whole CMYK frames in other inks: every channel the papers of the four
// screens in the inks, in double precision. White inks print nothing.
TEST(InkFrames, CmykChannelsArePapersInTheInks) {
    TestWorld<PF_PixelFloat> in(kW, kH), out(kW, kH);
    FillRamps(in, 1.0);
    struct Case {
        const char *name;
        int inks[4][3];
    };
    const Case cases[] = {
        {"duotone", {{0, 120, 191}, {255, 72, 176}, {255, 255, 255}, {255, 255, 255}}},
        {"all white", {{255, 255, 255}, {255, 255, 255}, {255, 255, 255}, {255, 255, 255}}},
    };
    for (const Case &c : cases) {
        DotweaverInfo info = Cmyk();
        info.cell_size = 7.0f;
        info.black_generation = 0.5f;
        for (int k = 0; k < 4; ++k) SetInk(info, k, c.inks[k][0], c.inks[k][1], c.inks[k][2]);
        const RenderContext ctx = MakeContext(info, &in.world, &out.world, PF_PixelFormat_ARGB128);
        RenderWorldFloatRowsReference(&ctx, 0, kH);
        HalftoneCellCache caches[kScreenCount];
        size_t inked = 0;
        for (int y = 0; y < kH; ++y) {
            std::memset(caches, 0, sizeof(caches));
            for (int x = 0; x < kW; ++x) {
                double paper[4];
                for (int s = 0; s < 4; ++s)
                    paper[s] = HalftoneValue(&ctx, x, y, kScreenCyan + s, &caches[kScreenCyan + s]);
                const PF_PixelFloat &o = out.at(x, y);
                const float got[3] = {o.red, o.green, o.blue};
                for (int ch = 0; ch < 3; ++ch) {
                    double want = 1.0;
                    for (int s = 0; s < 4; ++s) want *= InkLeavesD(paper[s], c.inks[s][ch] / 255.0f);
                    EXPECT_NEAR(got[ch], want, 3e-7) << c.name << " " << x << "," << y;
                }
                inked += got[0] < 1.0f || got[1] < 1.0f || got[2] < 1.0f;
            }
        }
        if (std::string(c.name) == "all white") {
            EXPECT_EQ(inked, 0u);
        } else {
            EXPECT_GT(inked, (size_t)(kW * kH / 4));
        }
    }
}

// B&W in a black ink: each channel is the ink over the screen's paper; with
// Transparent BG the alpha is the ink's coverage, as with black.
TEST(InkFrames, BlackInkColoursTheBlackAndWhiteScreen) {
    TestWorld<PF_PixelFloat> in(kW, kH), out(kW, kH), black_out(kW, kH);
    FillRamps(in, 1.0);
    DotweaverInfo info = DefaultInfo();
    info.cell_size = 6.0f;
    info.transparent_bg = true;
    const RenderContext black = MakeContext(info, &in.world, &black_out.world, PF_PixelFormat_ARGB128);
    RenderWorldFloatRowsReference(&black, 0, kH);
    const int ink[3] = {30, 90, 200};
    SetInk(info, 3, ink[0], ink[1], ink[2]);
    const RenderContext ctx = MakeContext(info, &in.world, &out.world, PF_PixelFormat_ARGB128);
    EXPECT_TRUE(ctx.bw_inked);
    EXPECT_FALSE(black.bw_inked);
    RenderWorldFloatRowsReference(&ctx, 0, kH);
    HalftoneCellCache cache;
    size_t inked = 0;
    for (int y = 0; y < kH; ++y) {
        std::memset(&cache, 0, sizeof(cache));
        for (int x = 0; x < kW; ++x) {
            const double p = HalftoneValue(&ctx, x, y, 0, &cache);
            const PF_PixelFloat &o = out.at(x, y);
            const std::string at = std::to_string(x) + "," + std::to_string(y);
            EXPECT_NEAR(o.red, InkLeavesD(p, ink[0] / 255.0f), 2e-7) << at;
            EXPECT_NEAR(o.green, InkLeavesD(p, ink[1] / 255.0f), 2e-7) << at;
            EXPECT_NEAR(o.blue, InkLeavesD(p, ink[2] / 255.0f), 2e-7) << at;
            EXPECT_EQ(o.alpha, black_out.at(x, y).alpha) << at;
            EXPECT_NEAR(o.alpha, 1.0 - p, 2e-7) << at;
            inked += p < 1.0;
        }
    }
    EXPECT_GT(inked, (size_t)(kW * kH / 4));
}

// Each angle control turns its own screen and no other.
TEST(InkAngles, EachAngleTurnsOnlyItsOwnScreen) {
    TestWorld<PF_Pixel8> in(kW, kH), out(kW, kH);
    FillRamps(in, 255.0);
    const DotweaverInfo base = Cmyk();
    const RenderContext before = MakeContext(base, &in.world, &out.world, PF_PixelFormat_ARGB32);
    for (int turned = 0; turned < 4; ++turned) {
        DotweaverInfo info = base;
        info.ink_angles[turned] = 33.0f;
        const RenderContext after = MakeContext(info, &in.world, &out.world, PF_PixelFormat_ARGB32);
        for (int s = 0; s < kScreenCount; ++s) {
            size_t changed = 0;
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x)
                    changed += HalftoneValue(&before, x, y, s, nullptr) !=
                               HalftoneValue(&after, x, y, s, nullptr);
            if (s == kScreenCyan + turned) {
                EXPECT_GT(changed, (size_t)(kW * kH / 10)) << "angle " << turned;
            } else {
                EXPECT_EQ(changed, 0u) << "angle " << turned << " changed screen " << s;
            }
        }
    }
}

// Misregistration m moves screen k's pixels by m x d_k: at m = 5 every
// direction is a whole number of pixels, so the moved plate is the plate at
// m = 0 read that many pixels away, value for value. Black and the B&W
// screen stay.
TEST(InkMisregistration, PlatesMoveByTheirDirections) {
    TestWorld<PF_Pixel8> in(kW, kH), out(kW, kH);
    FillRamps(in, 255.0);
    DotweaverInfo info = Cmyk();
    info.cell_size = 9.0f;
    const RenderContext true_ctx = MakeContext(info, &in.world, &out.world, PF_PixelFormat_ARGB32);
    info.misregistration = 5.0f;
    const RenderContext slipped = MakeContext(info, &in.world, &out.world, PF_PixelFormat_ARGB32);
    // Screen: its move in whole pixels.
    const int moves[kScreenCount][2] = {{0, 0},  {4, -3},  {-3, -4}, {-4, 3},
                                        {4, -3}, {-3, -4}, {-4, 3},  {0, 0}};
    for (int s = 0; s < kScreenCount; ++s) {
        size_t compared = 0, inked = 0;
        for (int y = 6; y < kH - 6; ++y)
            for (int x = 6; x < kW - 6; ++x) {
                const float moved = HalftoneValue(&slipped, x, y, s, nullptr);
                const float was = HalftoneValue(&true_ctx, x - moves[s][0], y - moves[s][1], s, nullptr);
                EXPECT_EQ(moved, was) << "screen " << s << " at " << x << "," << y;
                ++compared;
                inked += moved < 1.0f;
            }
        EXPECT_GT(inked, compared / 10) << "screen " << s;
    }
}

// The same through whole frames and every row renderer: a CMYK frame with
// one plate in its ink and the others white is that plate alone, moved.
TEST(InkMisregistration, FramesOfOnePlateMove) {
    TestWorld<PF_Pixel8> in(kW, kH), a(kW, kH), b(kW, kH);
    FillRamps(in, 255.0);
    const int moves[4][2] = {{4, -3}, {-3, -4}, {-4, 3}, {0, 0}};
    for (int plate = 0; plate < 4; ++plate) {
        DotweaverInfo info = Cmyk();
        info.cell_size = 8.0f;
        info.black_generation = 0.6f;
        for (int k = 0; k < 4; ++k)
            if (k != plate) SetInk(info, k, 255, 255, 255);
        const RenderContext true_ctx = MakeContext(info, &in.world, &a.world, PF_PixelFormat_ARGB32);
        info.misregistration = 5.0f;
        const RenderContext slipped = MakeContext(info, &in.world, &b.world, PF_PixelFormat_ARGB32);
        RenderWorld8Rows(&true_ctx, 0, kH);
        RenderWorld8Rows(&slipped, 0, kH);
        size_t differ = 0;
        for (int y = 6; y < kH - 6; ++y)
            for (int x = 6; x < kW - 6; ++x) {
                const PF_Pixel8 &m = b.at(x, y);
                const PF_Pixel8 &t = a.at(x - moves[plate][0], y - moves[plate][1]);
                EXPECT_EQ(std::memcmp(&m, &t, sizeof(m)), 0) << "plate " << plate << " at " << x << "," << y;
                differ += std::memcmp(&m, &a.at(x, y), sizeof(m)) != 0;
            }
        if (plate == 3) {
            EXPECT_EQ(differ, 0u);
        } else {
            EXPECT_GT(differ, 0u) << "plate " << plate;
        }
    }
}

}  // namespace
