// NaN and infinite source values at float depth (docs/command.md, "Float edge values"):
//
//   - as a tone (tone sampling, the Hard Mix channel tones and luma) a
//     float is clamped to 0..1 and NaN reads as 0: +inf is white, -inf and
//     NaN are black, and a luma that comes out NaN (+inf and -inf mixed)
//     is black;
//   - in the final mix the source's own values pass through the IEEE
//     arithmetic of the unclamped float mix, except at Mix 100%, where the
//     source has no weight and takes no part;
//   - at Mix 0 the source is copied bit for bit.
//
// Each case renders a picture holding edge values and the same picture with
// each edge value replaced by the finite value it stands for; the two
// outputs must agree exactly. Both the frame's row renderer and the plain
// reference renderer are checked.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "frames/frame_fixture.h"
#include "rows/ReferenceRows.h"
#include "rows/RowRenderers.h"
#include "halftone/ToneSampling.h"

using namespace dwcore;

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

typedef void (*FloatRows)(const RenderContext *, int32_t, int32_t);
struct Renderer {
    const char *name;
    FloatRows fn;
};
const Renderer kRenderers[] = {{"RenderWorldFloatRows", RenderWorldFloatRows},
                               {"RenderWorldFloatRowsReference", RenderWorldFloatRowsReference}};

constexpr int kW = 53;
constexpr int kH = 37;

// A picture with smooth finite tones; every fifth pixel along a diagonal
// band gets `edge` in the channels selected by `mask` (bit 0 red, 1 green,
// 2 blue, 3 alpha). `edge_alpha` is used for alpha when bit 3 is set.
void Paint(TestWorld<PF_PixelFloat> &w, float edge_r, float edge_g, float edge_b, float edge_a,
           int mask) {
    w.Fill([&](int x, int y) {
        PF_PixelFloat p{1.0f, x / (float)kW, y / (float)kH, 0.5f};
        if ((x + 2 * y) % 5 == 0) {
            if (mask & 1) p.red = edge_r;
            if (mask & 2) p.green = edge_g;
            if (mask & 4) p.blue = edge_b;
            if (mask & 8) p.alpha = edge_a;
        }
        return p;
    });
}

void Render(const Renderer &r, const DotweaverInfo &info, TestWorld<PF_PixelFloat> &in,
            TestWorld<PF_PixelFloat> &out) {
    RenderContext ctx = MakeContext(info, &in.world, &out.world, PF_PixelFormat_ARGB128);
    r.fn(&ctx, 0, kH);
}

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof(float)) == 0; }

// Settings under which the cases run: every way a source tone is read.
struct Style {
    const char *name;
    int color_scheme;
    int blend_style;
    float shadow, highlight, grain;
};
const Style kStyles[] = {
    {"B&W Normal", 1, 1, 0, 0, 0},
    {"RGB Normal", 2, 1, 0, 0, 0},
    {"B&W Hard Mix", 1, 2, 0.5f, 0.5f, 0.4f},
    {"RGB Hard Mix", 2, 2, 0.5f, 0.5f, 0.4f},
};

DotweaverInfo StyleInfo(const Style &s) {
    DotweaverInfo info = DefaultInfo();
    info.cell_size = 7.0f;  // several cells, so taps land on the edge pixels
    info.color_scheme = s.color_scheme;
    info.blend_style = s.blend_style;
    info.shadow_detail = s.shadow;
    info.highlight_detail = s.highlight;
    info.grain = s.grain;
    return info;
}

TEST(FloatEdgeValues, SampledToneOfEdgeValues) {
    TestWorld<PF_PixelFloat> w(1, 1);
    DotweaverInfo info = DefaultInfo();
    struct Case {
        float r, g, b;
        int channel;
        float want;
    } cases[] = {
        {kInf, 0.5f, 0.5f, 1, 1.0f},  {-kInf, 0.5f, 0.5f, 1, 0.0f},
        {kNaN, 0.5f, 0.5f, 1, 0.0f},  {0.5f, kInf, 0.5f, 2, 1.0f},
        {0.5f, 0.5f, -kInf, 3, 0.0f}, {kInf, kInf, kInf, 0, 1.0f},
        {-kInf, 0, 0, 0, 0.0f},       {kInf, -kInf, 0.0f, 0, 0.0f},  // luma NaN
        {3e38f, 3e38f, 3e38f, 0, 1.0f},
        {-3e38f, 0, 0, 0, 0.0f},
    };
    for (const Case &c : cases) {
        w.at(0, 0) = PF_PixelFloat{1.0f, c.r, c.g, c.b};
        RenderContext ctx = MakeContext(info, &w.world, &w.world, PF_PixelFormat_ARGB128);
        const float v = SampleValue(&ctx, 0.0f, 0.0f, c.channel);
        EXPECT_TRUE(SameBits(v, c.want)) << c.r << "," << c.g << "," << c.b << " channel "
                                         << c.channel << " gave " << v;
    }
}

// At Mix 100% an edge value acts exactly like the tone it stands for, in
// every style, and the output is finite.
TEST(FloatEdgeValues, FullMixReadsEdgeValuesAsTheirTones) {
    // Stand-ins: finite values that give the same channel tones and the
    // same luma (1e30 reads as 1, -1e30 as 0, whatever the other channels).
    struct Case {
        const char *name;
        float edge_r, edge_g, edge_b;
        float same_r, same_g, same_b;
    } cases[] = {
        {"NaN", kNaN, kNaN, kNaN, -1e30f, -1e30f, -1e30f},
        {"+inf", kInf, kInf, kInf, 1e30f, 1e30f, 1e30f},
        {"-inf", -kInf, -kInf, -kInf, -1e30f, -1e30f, -1e30f},
        {"huge", 3e38f, 1e30f, 2.0f, 1e30f, 1e30f, 1e30f},
        {"negative", -3e38f, -1.0f, -0.25f, -1e30f, -1e30f, -1e30f},
        // Tones 0, 1, 0; the luma is NaN and reads as 0.
        {"NaN, +inf, -inf", kNaN, kInf, -kInf, -1e30f, 2.0f, -1e30f},
        // Tones 1, 0, 0; the luma is +inf - inf = NaN and reads as 0.
        {"+inf, -inf, 0", kInf, -kInf, 0.0f, 2.0f, -1e30f, 0.0f},
    };
    for (const Renderer &r : kRenderers) {
        for (const Style &s : kStyles) {
            for (const Case &c : cases) {
                const std::string where = std::string(r.name) + ", " + s.name + ", " + c.name;
                DotweaverInfo info = StyleInfo(s);
                TestWorld<PF_PixelFloat> in(kW, kH), same(kW, kH), out(kW, kH), want(kW, kH);
                Paint(in, c.edge_r, c.edge_g, c.edge_b, 0.0f, 7);
                Paint(same, c.same_r, c.same_g, c.same_b, 0.0f, 7);
                Render(r, info, in, out);
                Render(r, info, same, want);
                for (int y = 0; y < kH; ++y) {
                    for (int x = 0; x < kW; ++x) {
                        const PF_PixelFloat &o = out.at(x, y), &e = want.at(x, y);
                        ASSERT_TRUE(SameBits(o.alpha, e.alpha) && SameBits(o.red, e.red) &&
                                    SameBits(o.green, e.green) && SameBits(o.blue, e.blue))
                            << where << " at " << x << "," << y << ": " << o.red << " "
                            << o.green << " " << o.blue << " vs " << e.red << " " << e.green
                            << " " << e.blue;
                        ASSERT_TRUE(std::isfinite(o.red) && std::isfinite(o.green) &&
                                    std::isfinite(o.blue) && std::isfinite(o.alpha))
                            << where << " at " << x << "," << y;
                    }
                }
            }
        }
    }
}

// Below Mix 100% the source's own values are weighted in by IEEE arithmetic:
// a NaN channel stays NaN, an infinite one keeps its sign; the other
// channels of the pixel are unaffected; at Mix 0 the pixel is copied bit for
// bit. The computed part is the same as for the stand-in tone, so the finite
// channels equal those of the stand-in picture.
TEST(FloatEdgeValues, PartialMixCarriesTheSourceValueThrough) {
    struct Case {
        const char *name;
        float edge, same;
        bool nan_out;
    } cases[] = {
        {"NaN", kNaN, -1e30f, true},
        {"+inf", kInf, 1e30f, false},
        {"-inf", -kInf, -1e30f, false},
    };
    for (const Renderer &r : kRenderers) {
        for (const Style &s : kStyles) {
            for (const Case &c : cases) {
                for (float mix : {0.5f, 0.01f}) {
                    const std::string where = std::string(r.name) + ", " + s.name + ", " +
                                              c.name + ", mix " + std::to_string(mix);
                    DotweaverInfo info = StyleInfo(s);
                    info.mix = mix;
                    // Only red carries the edge value.
                    TestWorld<PF_PixelFloat> in(kW, kH), same(kW, kH), out(kW, kH), want(kW, kH);
                    Paint(in, c.edge, 0, 0, 0, 1);
                    Paint(same, c.same, 0, 0, 0, 1);
                    Render(r, info, in, out);
                    Render(r, info, same, want);
                    for (int y = 0; y < kH; ++y) {
                        for (int x = 0; x < kW; ++x) {
                            const PF_PixelFloat &o = out.at(x, y), &e = want.at(x, y);
                            const bool edge = (x + 2 * y) % 5 == 0;
                            ASSERT_TRUE(SameBits(o.alpha, e.alpha) && SameBits(o.green, e.green) &&
                                        SameBits(o.blue, e.blue))
                                << where << " at " << x << "," << y;
                            if (!edge) {
                                ASSERT_TRUE(SameBits(o.red, e.red)) << where << " at " << x << "," << y;
                            } else if (c.nan_out) {
                                ASSERT_TRUE(std::isnan(o.red)) << where << " at " << x << "," << y;
                            } else {
                                ASSERT_EQ(o.red, c.edge) << where << " at " << x << "," << y;
                            }
                        }
                    }
                }
            }
        }
    }
}

TEST(FloatEdgeValues, MixZeroCopiesEdgeValuesBitForBit) {
    for (const Renderer &r : kRenderers) {
        DotweaverInfo info = StyleInfo(kStyles[3]);
        info.mix = 0.0f;
        TestWorld<PF_PixelFloat> in(kW, kH), out(kW, kH);
        Paint(in, kNaN, kInf, -kInf, -kNaN, 15);
        Render(r, info, in, out);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                ASSERT_EQ(std::memcmp(&in.at(x, y), &out.at(x, y), sizeof(PF_PixelFloat)), 0)
                    << r.name << " at " << x << "," << y;
    }
}

// Alpha is the source's own value, unclamped, unless Transparent BG makes it
// from the coverage: a NaN source alpha stays NaN even at Mix 100%, and
// Transparent BG gives a finite alpha whatever the source alpha holds.
TEST(FloatEdgeValues, AlphaIsTheSourceAlphaUnlessTransparentPaper) {
    for (const Renderer &r : kRenderers) {
        for (bool transparent : {false, true}) {
            DotweaverInfo info = StyleInfo(kStyles[0]);
            info.transparent_bg = transparent;
            TestWorld<PF_PixelFloat> in(kW, kH), out(kW, kH);
            Paint(in, 0, 0, 0, kNaN, 8);
            Render(r, info, in, out);
            for (int y = 0; y < kH; ++y) {
                for (int x = 0; x < kW; ++x) {
                    const bool edge = (x + 2 * y) % 5 == 0;
                    const float a = out.at(x, y).alpha;
                    if (transparent) {
                        ASSERT_TRUE(a >= 0.0f && a <= 1.0f) << r.name << " at " << x << "," << y;
                    } else if (edge) {
                        ASSERT_TRUE(std::isnan(a)) << r.name << " at " << x << "," << y;
                    } else {
                        ASSERT_EQ(a, 1.0f) << r.name << " at " << x << "," << y;
                    }
                }
            }
        }
    }
}

}  // namespace
