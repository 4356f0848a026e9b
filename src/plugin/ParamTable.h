// The effect's controls, declared once: position, disk id, label, type,
// ranges and defaults. Parameter setup adds them in this order.
#pragma once

#include "hostapi/HostApi.h"

// Positions in the host's parameter array (0 is the input layer).
enum ParamPosition {
    kPosInputLayer = 0,
    kPosShape = 1,
    kPosCellSize = 2,
    kPosDotScale = 3,
    kPosOffsetX = 4,
    kPosOffsetY = 5,
    kPosRotation = 6,
    kPosContrast = 7,
    kPosMix = 8,
    kPosInvert = 9,
    kPosTransparentBg = 10,
    kPosAdvancedStart = 11,
    kPosColorScheme = 12,
    kPosGradientStart_Group = 13,
    kPosGradientAmount = 14,
    kPosGradientStart = 15,
    kPosGradientEnd = 16,
    kPosStartColor = 17,
    kPosEndColor = 18,
    kPosGradientEnd_Group = 19,
    kPosMixedStart_Group = 20,
    kPosShape1 = 21,
    kPosShape2 = 22,
    kPosShape3 = 23,
    kPosShape4 = 24,
    kPosShape5 = 25,
    kPosMixedEnd_Group = 26,
    kPosStyleStart_Group = 27,
    kPosBlendStyle = 28,
    kPosSoftness = 29,
    kPosThreshold = 30,
    kPosPreExposure = 31,
    kPosShadowDetail = 32,
    kPosHighlightDetail = 33,
    kPosWaveAmount = 34,
    kPosWaveScale = 35,
    kPosGrain = 36,
    kPosPaperTint = 37,
    kPosBlackWear = 38,
    kPosStyleEnd_Group = 39,
    // Added later, after every control above: new disk ids (41 on), and the
    // end of "Advanced" moved past them (its disk id stays 40).
    kPosInksStart_Group = 40,
    kPosBlackGeneration = 41,
    kPosCyanAngle = 42,
    kPosMagentaAngle = 43,
    kPosYellowAngle = 44,
    kPosBlackAngle = 45,
    kPosCyanInk = 46,
    kPosMagentaInk = 47,
    kPosYellowInk = 48,
    kPosBlackInk = 49,
    kPosMisregistration = 50,
    kPosInksEnd_Group = 51,
    kPosAdvancedEnd_Group = 52,
    kParamCount = 53
};

// The first value control of those added after the original set: hosts that
// number their parameters (frei0r) list these after every parameter they
// had before, so the earlier indices keep their meaning.
constexpr int kPosFirstAddedControl = kPosBlackGeneration;

struct ControlDef {
    A_long position;
    A_long disk_id;
    const char *label;
    PF_ParamType type;
    // Sliders: ranges and default. Popups: default and choices.
    A_long valid_min, valid_max, slider_min, slider_max;
    A_long dephault;
    A_short num_choices;
    const char *choices;
    // Sliders and angles (whole degrees) use dephault.
    // Points: default in pixels. Colours: red, green, blue.
    A_long point_x, point_y;
    A_u_char red, green, blue;
};

// The definitions in the order they are added, positions 1 to kParamCount - 1.
extern const ControlDef kControls[kParamCount - 1];

// The unit a slider or angle control is shown in, with its separating
// space where one belongs (" px", " %", "\u00b0"); "" for other controls.
const char *UnitOf(const ControlDef &spec);

// True for the group markers, which carry no value.
bool IsGroupMarker(int position);
