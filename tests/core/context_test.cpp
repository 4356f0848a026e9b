// Derived constants of the render context.
#include <gtest/gtest.h>

#include <cmath>

#include "core/CoreFixture.h"

using namespace dwcore;

namespace {

TEST(RenderContext, HalfResolutionScalesCellOriginAndRadius) {
    TestWorld in(64, 40, PF_PixelFormat_ARGB32);
    DotweaverInfo s = DefaultTestSettings();
    s.offset_x = 10.0f;
    s.offset_y = -6.0f;
    // Offsets are in full-resolution pixels and shrink with the downsample, while the world's size
    // is already in render pixels. The origin is thus (32 + 5, 20 - 3) = (37, 17), and the radius
    // is 0.64 * 12 = 7.68.
    RenderContext c = MakeTestContext(s, &in, PF_PixelFormat_ARGB32, 0.5f, 0.5f);
    EXPECT_EQ(c.downsample_mean, 0.5f);
    EXPECT_EQ(c.cell_px, 12.0f);
    EXPECT_EQ(c.inv_cell_px, 1.0f / 12.0f);
    EXPECT_FLOAT_EQ(c.max_dot_radius, 7.68f);
    EXPECT_EQ(c.origin_x, 32.0f + 0.5f * 10.0f);
    EXPECT_EQ(c.origin_y, 20.0f + 0.5f * -6.0f);
}

TEST(RenderContext, CellSizeBounds) {
    TestWorld in(8, 8, PF_PixelFormat_ARGB32);
    // The floor is a fixed 0.5 render pixels, but the ceiling is 300 times the downsample, so the
    // two react differently to a change of resolution.
    struct Case {
        float cell_size, ds, cell_px;
    } cases[] = {
        {2.0f, 0.2f, 0.5f},      // c = 0.4 is below the floor
        {300.0f, 1.0f, 300.0f},  // the ceiling equals the slider's maximum
        {400.0f, 1.0f, 300.0f},  // beyond it
        {400.0f, 0.5f, 150.0f},  // the ceiling scales with the downsample
        {24.0f, 1.0f, 24.0f},
    };
    for (const Case &k : cases) {
        DotweaverInfo s = DefaultTestSettings();
        s.cell_size = k.cell_size;
        RenderContext c = MakeTestContext(s, &in, PF_PixelFormat_ARGB32, k.ds, k.ds);
        EXPECT_FLOAT_EQ(c.cell_px, k.cell_px) << k.cell_size << " at " << k.ds;
        // Compared with the context's own cell_px, not the table value, because the inverse must
        // match the rounded float exactly.
        EXPECT_EQ(c.inv_cell_px, 1.0f / c.cell_px);
    }
}

TEST(RenderContext, NonPositiveDownsampleCountsAsOne) {
    TestWorld in(10, 6, PF_PixelFormat_ARGB32);
    DotweaverInfo s = DefaultTestSettings();
    s.offset_x = 4.0f;
    s.offset_y = 2.0f;
    s.gradient_start[0] = 1.0f;
    s.gradient_start[1] = 2.0f;
    s.gradient_end[0] = 5.0f;
    s.gradient_end[1] = 7.0f;
    // Zero and negative factors are each replaced by 1, not just their mean. The origin becomes (5
    // + 4, 3 + 2), and the gradient vector (4, 5) has squared length 16 + 25 = 41.
    RenderContext c = MakeTestContext(s, &in, PF_PixelFormat_ARGB32, 0.0f, -2.0f);
    EXPECT_EQ(c.downsample_mean, 1.0f);
    EXPECT_EQ(c.cell_px, 24.0f);
    EXPECT_EQ(c.origin_x, 9.0f);
    EXPECT_EQ(c.origin_y, 5.0f);
    EXPECT_EQ(c.gradient_start_px_x, 1.0f);
    EXPECT_EQ(c.gradient_start_px_y, 2.0f);
    EXPECT_EQ(c.gradient_dx, 4.0f);
    EXPECT_EQ(c.gradient_dy, 5.0f);
    EXPECT_EQ(c.gradient_inv_len_sq, 1.0f / 41.0f);
}

TEST(RenderContext, DegenerateGradientBecomesUnitVector) {
    TestWorld in(8, 8, PF_PixelFormat_ARGB32);
    // These gradients are 0, about 0.005 and 0.009 long, too short to divide by their squared
    // length. The replacement (1, 0) with inverse 1 keeps the projection finite.
    struct Case {
        float sx, sy, ex, ey;
    } cases[] = {{3.0f, 4.0f, 3.0f, 4.0f}, {3.0f, 4.0f, 3.005f, 4.0f}, {0.0f, 0.0f, 0.0f, 0.009f}};
    for (const Case &k : cases) {
        DotweaverInfo s = DefaultTestSettings();
        s.gradient_start[0] = k.sx;
        s.gradient_start[1] = k.sy;
        s.gradient_end[0] = k.ex;
        s.gradient_end[1] = k.ey;
        RenderContext c = MakeTestContext(s, &in);
        EXPECT_EQ(c.gradient_dx, 1.0f);
        EXPECT_EQ(c.gradient_dy, 0.0f);
        EXPECT_EQ(c.gradient_inv_len_sq, 1.0f);
    }
    // A short gradient above the bound stays, scaled to render pixels.
    DotweaverInfo s = DefaultTestSettings();
    s.gradient_start[0] = 0.0f;
    s.gradient_end[0] = 0.25f;
    // The vector shrinks to 0.25 * 0.5 = 0.125, whose inverse square is 64. These values are exact
    // in binary, so strict equality holds.
    RenderContext c = MakeTestContext(s, &in, PF_PixelFormat_ARGB32, 0.5f, 0.5f);
    EXPECT_EQ(c.gradient_dx, 0.125f);
    EXPECT_EQ(c.gradient_inv_len_sq, 64.0f);
}

TEST(RenderContext, ScreenAngles) {
    TestWorld in(8, 8, PF_PixelFormat_ARGB32);
    const double pi = 3.14159265358979323846;
    for (float rotation : {0.0f, 45.0f, -170.0f}) {
        DotweaverInfo s = DefaultTestSettings();
        s.rotation = rotation;
        RenderContext c = MakeTestContext(s, &in);
        // B&W; red, green, blue; cyan, magenta, yellow, black.
        const double offsets[kScreenCount] = {0.0, -23.0, 100.0, 136.0, 15.0, 75.0, 0.0, 45.0};
        for (int k = 0; k < kScreenCount; ++k) {
            double a = (rotation + offsets[k]) * pi / 180.0;
            // The angle itself is rounded to float (about 2.4e-7 near pi).
            EXPECT_NEAR(c.screen_cos[k], std::cos(a), 5e-7) << rotation << " screen " << k;
            EXPECT_NEAR(c.screen_sin[k], std::sin(a), 5e-7) << rotation << " screen " << k;
        }
        if (rotation == 0.0f) {
            // Exact values here mean an unrotated B&W lattice is aligned with the pixel grid, with
            // no rounding skew.
            EXPECT_EQ(c.screen_cos[0], 1.0f);
            EXPECT_EQ(c.screen_sin[0], 0.0f);
        }
        // Yellow runs at the B&W screen's angle.
        EXPECT_EQ(c.screen_cos[kScreenYellow], c.screen_cos[0]) << rotation;
        EXPECT_EQ(c.screen_sin[kScreenYellow], c.screen_sin[0]) << rotation;
    }
}

TEST(RenderContext, ClampedAmountsAndFlags) {
    TestWorld in(8, 8, PF_PixelFormat_ARGB32);
    DotweaverInfo s = DefaultTestSettings();
    // Most inputs here lie outside their range, some above and some below, to exercise both ends
    // of the clamps. Exposure, black wear and grain are scaled as well, by 0.45, 0.75 and 0.3.
    s.pre_exposure = -1.0f;
    s.black_wear = 1.0f;
    s.grain = 1.0f;
    s.contrast = 5.0f;
    s.dot_scale = 3.0f;
    s.mix = 0.25f;
    s.gradient_amount = 2.0f;
    s.softness = -1.0f;
    s.threshold = 1.5f;
    s.shadow_detail = 2.0f;
    s.highlight_detail = -1.0f;
    s.paper_tint = 0.5f;
    s.color_scheme = 2;
    s.blend_style = 2;
    RenderContext c = MakeTestContext(s, &in);
    EXPECT_FLOAT_EQ(c.exposure_shift, -0.45f);
    EXPECT_FLOAT_EQ(c.black_wear_strength, 0.75f);
    EXPECT_FLOAT_EQ(c.grain_strength, 0.3f);
    EXPECT_TRUE(c.use_grain);
    EXPECT_EQ(c.contrast_clamped, 3.0f);
    EXPECT_EQ(c.dot_scale_clamped, 2.0f);
    EXPECT_EQ(c.mix_weight, 0.25f);
    // Source and mix weights are complements: 1 - 0.25 = 0.75.
    EXPECT_EQ(c.source_weight, 0.75f);
    EXPECT_EQ(c.gradient_weight, 1.0f);
    EXPECT_TRUE(c.use_gradient);
    EXPECT_EQ(c.softness_clamped, 0.0f);
    EXPECT_EQ(c.threshold_clamped, 1.0f);
    EXPECT_EQ(c.shadow_detail_clamped, 1.0f);
    EXPECT_EQ(c.highlight_detail_clamped, 0.0f);
    EXPECT_EQ(c.paper_tint_clamped, 0.5f);
    EXPECT_TRUE(c.is_rgb);
    EXPECT_FALSE(c.is_cmyk);
    EXPECT_TRUE(c.hard_mix);

    s = DefaultTestSettings();
    s.grain = 0.0003f;
    c = MakeTestContext(s, &in);
    // The strength keeps its small value, 0.0003 * 0.3, yet the flag is off: grain is skipped
    // below a cutoff, not only at zero.
    EXPECT_FLOAT_EQ(c.grain_strength, 0.00009f);
    EXPECT_FALSE(c.use_grain);
    EXPECT_FALSE(c.is_rgb);
    EXPECT_FALSE(c.is_cmyk);
    EXPECT_FALSE(c.hard_mix);
    EXPECT_FALSE(c.use_gradient);

    // Colour Scheme 3 is CMYK; a value beyond the popup's choices draws B&W,
    // as it always has.
    struct {
        int scheme;
        bool rgb, cmyk;
    } schemes[] = {{1, false, false}, {2, true, false}, {3, false, true},
                   {4, false, false}, {0, false, false}, {-3, false, false}};
    // Scheme numbers are matched exactly, so 0, 4 and -3 leave both flags false instead of being
    // clamped to the nearest choice.
    for (const auto &k : schemes) {
        s = DefaultTestSettings();
        s.color_scheme = k.scheme;
        c = MakeTestContext(s, &in);
        EXPECT_EQ(c.is_rgb, k.rgb) << k.scheme;
        EXPECT_EQ(c.is_cmyk, k.cmyk) << k.scheme;
    }
}

TEST(RenderContext, WavePeriodAndAmplitude) {
    TestWorld in(8, 8, PF_PixelFormat_ARGB32);
    DotweaverInfo s = DefaultTestSettings();
    s.wave_amount = 0.0f;
    RenderContext c = MakeTestContext(s, &in);
    EXPECT_FALSE(c.use_wave);
    EXPECT_EQ(c.wave_amplitude, 0.0f);

    s.wave_amount = 0.5f;
    s.wave_scale = 5.0f;
    // The period is 5 * 0.1 = 0.5 render pixels, raised to the floor of 1, so the inverse is 1 and
    // cannot grow without limit.
    c = MakeTestContext(s, &in, PF_PixelFormat_ARGB32, 0.1f, 0.1f);  // w = 0.5 < 1
    EXPECT_EQ(c.inv_wave_period, 1.0f);
    EXPECT_TRUE(c.use_wave);

    s.wave_scale = 120.0f;
    c = MakeTestContext(s, &in);
    EXPECT_EQ(c.inv_wave_period, 1.0f / 120.0f);
    // The amplitude follows the cell size in render pixels: 1.35 * 24 * 0.5 = 16.2.
    EXPECT_FLOAT_EQ(c.wave_amplitude, 1.35f * 24.0f * 0.5f);

    s.wave_scale = 800.0f;  // above the ceiling of 500 render pixels
    c = MakeTestContext(s, &in);
    EXPECT_EQ(c.inv_wave_period, 1.0f / 500.0f);
}

TEST(RenderContext, EdgeWidthTapSpacingAndRadius) {
    TestWorld in(8, 8, PF_PixelFormat_ARGB32);
    // Edge is (0.18 * softness + 0.035) * cell: 0.84 for a hard 24-pixel cell, 5.16 at full
    // softness. Tap spacing is 0.3 * cell held between 1 and 12, so 7.2 for 24 and 12 for 300.
    // Radius is 0.64 * cell * dot scale, so 384 for cell 300 at scale 2.
    struct Case {
        float cell_size, softness, dot_scale, ds;
        float edge, taps, radius;
    } cases[] = {
        {24.0f, 0.0f, 1.0f, 1.0f, 0.84f, 7.2f, 15.36f},
        {24.0f, 1.0f, 1.0f, 1.0f, 5.16f, 7.2f, 15.36f},
        {2.0f, 0.0f, 1.0f, 1.0f, 0.45f, 1.0f, 1.28f},     // both floors
        {300.0f, 1.0f, 2.0f, 1.0f, 64.5f, 12.0f, 384.0f}, // tap ceiling 12
        // cell 0.5 at mean 1: the edge floor 0.45 exceeds the ceiling 0.225
        // and wins.
        {0.5f, 0.0f, 1.0f, 1.0f, 0.45f, 1.0f, 0.32f},
        // Dot Scale 0: no ink, but the edge stays positive.
        {24.0f, 0.0f, 0.0f, 1.0f, 0.84f, 7.2f, 0.0f},
    };
    for (const Case &k : cases) {
        DotweaverInfo s = DefaultTestSettings();
        s.cell_size = k.cell_size;
        s.softness = k.softness;
        s.dot_scale = k.dot_scale;
        RenderContext c = MakeTestContext(s, &in, PF_PixelFormat_ARGB32, k.ds, k.ds);
        EXPECT_FLOAT_EQ(c.edge_width, k.edge) << k.cell_size << "/" << k.softness;
        EXPECT_FLOAT_EQ(c.tone_tap_spacing, k.taps) << k.cell_size;
        EXPECT_FLOAT_EQ(c.max_dot_radius, k.radius) << k.cell_size;
        // Reach includes the soft rim outside the outline, 15.36 + 0.84 = 16.2 in the first case.
        // Leaving the rim out would cut off ink at the edge of a dot.
        EXPECT_EQ(c.max_dot_reach, c.max_dot_radius + c.edge_width);
    }
}

}  // namespace
