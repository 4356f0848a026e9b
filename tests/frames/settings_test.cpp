/*
 * Checks how raw effect parameters become the plain-unit DotweaverInfo the renderer settings are
 * held in. The settings tests alter entries of a ParamFixture by position, pass its pointers
 * through Read and compare the resulting fields exactly. A last test calls DownsampleFactor
 * directly, without a fixture.
 */
#include <gtest/gtest.h>

#include "plugin/ReadInfoFromParams.h"
#include "plugin/RenderCommands.h"
#include "settings/DotweaverInfo.h"
#include "frames/param_fixture.h"

using namespace dwcore;

namespace {

DotweaverInfo Read(ParamFixture &p) {
    DotweaverInfo info;
    // Zeroing the whole struct gives padding and unwritten fields the same starting bytes in every
    // Read. The memcmp in SwappedDiskIdsReadByPosition compares raw bytes and depends on this.
    std::memset(&info, 0, sizeof(info));
    ReadInfoFromParams(&info, p.ptrs);
    return info;
}

TEST(Settings, DefaultsInPlainUnits) {
    ParamFixture p;
    const DotweaverInfo info = Read(p);
    EXPECT_EQ(info.shape, 1);
    EXPECT_EQ(info.color_scheme, 1);
    EXPECT_EQ(info.blend_style, 1);
    EXPECT_EQ(info.mixed_shape_count, 0);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(info.mixed_shapes[k], 0);
    EXPECT_EQ(info.cell_size, 24.0f);
    EXPECT_EQ(info.dot_scale, 1.0f);
    EXPECT_EQ(info.contrast, 1.0f);
    EXPECT_EQ(info.mix, 1.0f);
    EXPECT_EQ(info.threshold, 0.5f);
    EXPECT_EQ(info.wave_scale, 120.0f);  // pixels, not a percentage
    EXPECT_EQ(info.gradient_end[0], 1920.0f);
    EXPECT_EQ(info.gradient_end[1], 1080.0f);
    EXPECT_EQ(info.start_color[0], 1.0f);
    EXPECT_EQ(info.end_color[0], 1.0f);
    EXPECT_EQ(info.end_color[1], 128.0f / 255.0f);
    EXPECT_EQ(info.end_color[2], 64.0f / 255.0f);
    EXPECT_FALSE(info.invert);
    EXPECT_FALSE(info.transparent_bg);
}

TEST(Settings, ConversionsOfEachControlType) {
    ParamFixture p;
    p[kPosPreExposure].u.sd.value = -100;
    p[kPosDotScale].u.sd.value = 200;
    // Angles and points are 16.16 fixed point, so one unit is 65536. Percent sliders are divided
    // by 100 instead: -100 above reads back as -1.0.
    p[kPosRotation].u.ad.value = -45 * 65536;
    p[kPosGradientStart].u.td.x_value = (PF_Fixed)(960.5 * 65536);
    p[kPosGradientStart].u.td.y_value = (PF_Fixed)(540.25 * 65536);
    p[kPosInvert].u.bd.value = 0x100;  // only the low byte counts
    p[kPosTransparentBg].u.bd.value = 1;
    const DotweaverInfo info = Read(p);
    EXPECT_EQ(info.pre_exposure, -1.0f);
    EXPECT_EQ(info.dot_scale, 2.0f);
    EXPECT_EQ(info.rotation, -45.0f);
    EXPECT_EQ(info.gradient_start[0], 960.5f);
    EXPECT_EQ(info.gradient_start[1], 540.25f);
    EXPECT_FALSE(info.invert);
    EXPECT_TRUE(info.transparent_bg);
}

TEST(Settings, MixedShapesArePackedWithoutGaps) {
    ParamFixture p;
    const int popups[5] = {1, 11, 1, 2, 11};  // None, Heart, None, Circle, Heart
    // Popup values count from 1 with None first, so a stored shape is the popup value minus one:
    // 11 becomes 10 and 2 becomes 1. None entries are skipped, the order is kept and the unused
    // tail stays 0.
    for (int k = 0; k < 5; ++k) p[kPosShape1 + k].u.pd.value = popups[k];
    const DotweaverInfo info = Read(p);
    EXPECT_EQ(info.mixed_shape_count, 3);
    EXPECT_EQ(info.mixed_shapes[0], 10);
    EXPECT_EQ(info.mixed_shapes[1], 1);
    EXPECT_EQ(info.mixed_shapes[2], 10);
    EXPECT_EQ(info.mixed_shapes[3], 0);
    EXPECT_EQ(info.mixed_shapes[4], 0);
}

// Positions 31..36 are stored under other disk ids; reading goes by position.
TEST(Settings, SwappedDiskIdsReadByPosition) {
    struct Case {
        int position;
        float DotweaverInfo::*field;
    } cases[] = {
        {kPosPreExposure, &DotweaverInfo::pre_exposure},
        {kPosShadowDetail, &DotweaverInfo::shadow_detail},
        {kPosHighlightDetail, &DotweaverInfo::highlight_detail},
        {kPosWaveAmount, &DotweaverInfo::wave_amount},
        {kPosGrain, &DotweaverInfo::grain},
    };
    ParamFixture base;
    const DotweaverInfo before = Read(base);
    for (const Case &c : cases) {
        ParamFixture p;
        p[c.position].u.sd.value = 40;
        DotweaverInfo after = Read(p);
        EXPECT_EQ(after.*c.field, 0.4f) << c.position;
        // With the one expected change put back to its default, the structs must match byte for
        // byte. A value that also landed in another field would show up here.
        after.*c.field = before.*c.field;
        EXPECT_EQ(std::memcmp(&after, &before, sizeof(after)), 0) << c.position;
    }
}

TEST(Settings, DownsampleFactor) {
    struct Case {
        A_long num;
        A_u_long den;
        float expected;
    } cases[] = {{1, 2, 0.5f}, {1, 0, 1.0f}, {0, 0, 1.0f}, {1, 100000, 1e-4f},
                 {40, 1, 16.0f}, {-3, 1, 1e-4f}, {3, 4, 0.75f}};
    // A zero denominator gives 1, and other ratios are held within 1e-4..16: 1/100000 and -3 rise
    // to 1e-4, while 40 drops to 16.
    for (const Case &c : cases)
        EXPECT_EQ(DownsampleFactor(PF_RationalScale{c.num, c.den}), c.expected)
            << c.num << "/" << c.den;
}

}  // namespace
