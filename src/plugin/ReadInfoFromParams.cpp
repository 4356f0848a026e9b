/*
 * Turns raw control values into the numbers the renderer works with: percentages become fractions,
 * fixed-point angles and points become floats, and colour bytes become 0 to 1. Lookup is by
 * position, not by disk id. Each value control's entry must be non-null, while the input layer and
 * group markers are not touched, so SmartPreRender can leave those null. Pixel sizes stay unscaled
 * here; PrepareRenderContext applies the downsample factors later.
 */
#include "plugin/ReadInfoFromParams.h"

#include "plugin/ParamTable.h"

using dwcore::DotweaverInfo;

namespace {

float SliderValue(PF_ParamDef *params[], int pos) { return (float)params[pos]->u.sd.value; }

// A slider at 150 gives 1.5, and Pre Exposure at -100 gives -1; nothing is clamped here.
float Percent(PF_ParamDef *params[], int pos) { return SliderValue(params, pos) / 100.0f; }

// 16.16 fixed point to float, scaled in double precision.
float FixedToFloat(PF_Fixed v) { return (float)((double)v * (1.0 / 65536.0)); }

void ColorToFloat(const PF_Pixel &p, float out[3]) {
    const A_u_char channels[3] = {p.red, p.green, p.blue};
    for (int c = 0; c < 3; ++c) {
        float v = (float)channels[c] / 255.0f;
        out[c] = v > 1.0f ? 1.0f : v;
    }
}

}  // namespace

void ReadInfoFromParams(DotweaverInfo *info, PF_ParamDef *params[]) {
    info->shape = params[kPosShape]->u.pd.value;
    info->color_scheme = params[kPosColorScheme]->u.pd.value;
    info->blend_style = params[kPosBlendStyle]->u.pd.value;

    // Packs the chosen shapes at the front, in popup order and with duplicates kept. Popup values
    // 1, 3, 1, 11, 2 give the shapes 2, 10, 1 and a count of 3.
    info->mixed_shape_count = 0;
    for (int pos = kPosShape1; pos <= kPosShape5; ++pos) {
        const A_long v = params[pos]->u.pd.value;
        if (v >= 2 && v <= 11) info->mixed_shapes[info->mixed_shape_count++] = v - 1;
    }

    info->cell_size = SliderValue(params, kPosCellSize);
    info->dot_scale = Percent(params, kPosDotScale);
    info->offset_x = SliderValue(params, kPosOffsetX);
    info->offset_y = SliderValue(params, kPosOffsetY);
    info->rotation = FixedToFloat(params[kPosRotation]->u.ad.value);
    info->contrast = Percent(params, kPosContrast);
    info->mix = Percent(params, kPosMix);
    info->gradient_amount = Percent(params, kPosGradientAmount);
    info->gradient_start[0] = FixedToFloat(params[kPosGradientStart]->u.td.x_value);
    info->gradient_start[1] = FixedToFloat(params[kPosGradientStart]->u.td.y_value);
    info->gradient_end[0] = FixedToFloat(params[kPosGradientEnd]->u.td.x_value);
    info->gradient_end[1] = FixedToFloat(params[kPosGradientEnd]->u.td.y_value);
    ColorToFloat(params[kPosStartColor]->u.cd.value, info->start_color);
    ColorToFloat(params[kPosEndColor]->u.cd.value, info->end_color);
    info->softness = Percent(params, kPosSoftness);
    info->threshold = Percent(params, kPosThreshold);
    info->wave_amount = Percent(params, kPosWaveAmount);
    info->wave_scale = SliderValue(params, kPosWaveScale);
    info->grain = Percent(params, kPosGrain);
    info->pre_exposure = Percent(params, kPosPreExposure);
    info->shadow_detail = Percent(params, kPosShadowDetail);
    info->highlight_detail = Percent(params, kPosHighlightDetail);
    info->paper_tint = Percent(params, kPosPaperTint);
    info->black_wear = Percent(params, kPosBlackWear);
    // Only the low byte counts as the checkbox state.
    info->invert = (params[kPosInvert]->u.bd.value & 0xFF) != 0;
    info->transparent_bg = (params[kPosTransparentBg]->u.bd.value & 0xFF) != 0;
    info->black_generation = Percent(params, kPosBlackGeneration);
    // Relies on positions 42 to 45 (angles) and 46 to 49 (colours) both running cyan, magenta,
    // yellow, black; k = 3 reads 45 and 49.
    for (int k = 0; k < 4; ++k) {
        info->ink_angles[k] = FixedToFloat(params[kPosCyanAngle + k]->u.ad.value);
        ColorToFloat(params[kPosCyanInk + k]->u.cd.value, info->inks[k]);
    }
    info->misregistration = SliderValue(params, kPosMisregistration);
}
