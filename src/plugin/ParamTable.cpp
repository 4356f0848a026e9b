/*
 * Holds the settings of the controls in one constant table and answers two questions about it.
 * Small constexpr builders fill the fields their control type uses and zero the rest. A row is
 * found at position minus one, because position 0 is the input layer and has no row, so the rows
 * must stand in position order. The disk id is a separate number that differs from the position in
 * part of the table.
 */
#include "plugin/ParamTable.h"

namespace {
// Popup values count from 1, so Circle is 1 and Heart is 10. The count passed to Popup must match
// the entries here.
const char kShapeChoices[] = "Circle|Square|Line|Star|Star 2|Hexagon|Flower|Number|Triangle|Heart";
// None comes first and moves each shape up by one: Circle is 2, Heart 11. ReadInfoFromParams
// subtracts 1 to return to the numbering of the Shape popup.
const char kMixedShapeChoices[] =
    "None|Circle|Square|Line|Star|Star 2|Hexagon|Flower|Number|Triangle|Heart";

// lo and hi are used twice, so the valid range and the slider range are the same.
constexpr ControlDef Slider(A_long pos, A_long id, const char *label, A_long lo, A_long hi,
                           A_long dflt) {
    return {pos, id, label, PF_Param_SLIDER, lo, hi, lo, hi, dflt, 0, nullptr, 0, 0, 0, 0, 0};
}
constexpr ControlDef Popup(A_long pos, A_long id, const char *label, A_short n,
                          const char *choices, A_long dflt) {
    return {pos, id, label, PF_Param_POPUP, 0, 0, 0, 0, dflt, n, choices, 0, 0, 0, 0, 0};
}
// Takes no disk id: the position serves as one, so moving a checkbox would also change its id.
// Point does the same.
constexpr ControlDef Checkbox(A_long pos, const char *label) {
    return {pos, pos, label, PF_Param_CHECKBOX, 0, 0, 0, 0, 0, 0, nullptr, 0, 0, 0, 0, 0};
}
constexpr ControlDef Angle(A_long pos, A_long id, const char *label, A_long degrees) {
    return {pos, id, label, PF_Param_ANGLE, 0, 0, 0, 0, degrees, 0, nullptr, 0, 0, 0, 0, 0};
}
constexpr ControlDef Point(A_long pos, const char *label, A_long x, A_long y) {
    return {pos, pos, label, PF_Param_POINT, 0, 0, 0, 0, 0, 0, nullptr, x, y, 0, 0, 0};
}
constexpr ControlDef Color(A_long pos, A_long id, const char *label, A_u_char r, A_u_char g,
                          A_u_char b) {
    return {pos, id, label, PF_Param_COLOR, 0, 0, 0, 0, 0, 0, nullptr, 0, 0, r, g, b};
}
constexpr ControlDef GroupStart(A_long pos, A_long id, const char *label) {
    return {pos, id, label, PF_Param_GROUP_START, 0, 0, 0, 0, 0, 0, nullptr, 0, 0, 0, 0, 0};
}
constexpr ControlDef GroupEnd(A_long pos, A_long id) {
    return {pos, id, "", PF_Param_GROUP_END, 0, 0, 0, 0, 0, 0, nullptr, 0, 0, 0, 0, 0};
}
}  // namespace

// Each disk id from 1 to 52 appears exactly once, and a new row needs an unused one. The start of
// Inks shows why ids are passed separately: its position is 40, an id the end of Advanced already
// holds, so it is given 41. Group starts and ends must pair up: Advanced opens at 11 and closes at
// 52, around four inner groups.
const ControlDef kControls[kParamCount - 1] = {
    Popup(kPosShape, 1, "Shape", 10, kShapeChoices, 1),
    Slider(kPosCellSize, 2, "Cell Size", 2, 300, 24),
    Slider(kPosDotScale, 3, "Dot Scale", 0, 200, 100),
    Slider(kPosOffsetX, 4, "Offset X", -2000, 2000, 0),
    Slider(kPosOffsetY, 5, "Offset Y", -2000, 2000, 0),
    Angle(kPosRotation, 6, "Rotation", 0),
    Slider(kPosContrast, 7, "Contrast", 0, 300, 100),
    Slider(kPosMix, 8, "Mix", 0, 100, 100),
    Checkbox(kPosInvert, "Invert"),
    Checkbox(kPosTransparentBg, "Transparent BG"),
    GroupStart(kPosAdvancedStart, kPosAdvancedStart, "Advanced"),
    Popup(kPosColorScheme, 12, "Color Scheme", 3, "B&W|RGB|CMYK", 1),
    GroupStart(kPosGradientStart_Group, kPosGradientStart_Group, "Gradient"),
    Slider(kPosGradientAmount, 14, "Gradient Amount", 0, 100, 0),
    Point(kPosGradientStart, "Gradient Start", 0, 0),
    Point(kPosGradientEnd, "Gradient End", 1920, 1080),
    Color(kPosStartColor, kPosStartColor, "Start Color", 255, 255, 255),
    Color(kPosEndColor, kPosEndColor, "End Color", 255, 128, 64),
    GroupEnd(kPosGradientEnd_Group, kPosGradientEnd_Group),
    GroupStart(kPosMixedStart_Group, kPosMixedStart_Group, "Mixed Shape"),
    Popup(kPosShape1, 21, "Shape 1", 11, kMixedShapeChoices, 1),
    Popup(kPosShape2, 22, "Shape 2", 11, kMixedShapeChoices, 1),
    Popup(kPosShape3, 23, "Shape 3", 11, kMixedShapeChoices, 1),
    Popup(kPosShape4, 24, "Shape 4", 11, kMixedShapeChoices, 1),
    Popup(kPosShape5, 25, "Shape 5", 11, kMixedShapeChoices, 1),
    GroupEnd(kPosMixedEnd_Group, kPosMixedEnd_Group),
    GroupStart(kPosStyleStart_Group, kPosStyleStart_Group, "Style / Texture"),
    Popup(kPosBlendStyle, 28, "Blend Style", 2, "Normal|Hard Mix", 1),
    Slider(kPosSoftness, 29, "Softness", 0, 100, 0),
    Slider(kPosThreshold, 30, "Threshold", 0, 100, 50),
    // Saved projects store these six under swapped disk ids.
    Slider(kPosPreExposure, 34, "Pre Exposure", -100, 100, 0),
    Slider(kPosShadowDetail, 35, "Shadow Detail", 0, 100, 0),
    Slider(kPosHighlightDetail, 36, "Highlight Detail", 0, 100, 0),
    Slider(kPosWaveAmount, 31, "Wave Amount", 0, 100, 0),
    Slider(kPosWaveScale, 32, "Wave Scale", 5, 500, 120),
    Slider(kPosGrain, 33, "Grain", 0, 100, 0),
    Slider(kPosPaperTint, 37, "Paper Tint", 0, 100, 0),
    Slider(kPosBlackWear, 38, "Black Wear", 0, 100, 0),
    GroupEnd(kPosStyleEnd_Group, kPosStyleEnd_Group),
    // Added later: new disk ids from 41 on.
    GroupStart(kPosInksStart_Group, 41, "Inks"),
    Slider(kPosBlackGeneration, 42, "Black Generation", 0, 100, 100),
    Angle(kPosCyanAngle, 43, "Cyan Angle", 15),
    Angle(kPosMagentaAngle, 44, "Magenta Angle", 75),
    Angle(kPosYellowAngle, 45, "Yellow Angle", 0),
    Angle(kPosBlackAngle, 46, "Black Angle", 45),
    Color(kPosCyanInk, 47, "Cyan Ink", 0, 255, 255),
    Color(kPosMagentaInk, 48, "Magenta Ink", 255, 0, 255),
    Color(kPosYellowInk, 49, "Yellow Ink", 255, 255, 0),
    Color(kPosBlackInk, 50, "Black Ink", 0, 0, 0),
    Slider(kPosMisregistration, 51, "Misregistration", 0, 50, 0),
    GroupEnd(kPosInksEnd_Group, 52),
    // The end of "Advanced" keeps the disk id of its first place.
    GroupEnd(kPosAdvancedEnd_Group, 40),
};

bool IsGroupMarker(int position) {
    // The range test comes first, since position 0 would read the row before the table.
    return position >= 1 && position < kParamCount &&
           (kControls[position - 1].type == PF_Param_GROUP_START ||
            kControls[position - 1].type == PF_Param_GROUP_END);
}

// Sliders measured in pixels are listed by position; the other sliders fall through to percent.
// Cell Size gives " px" and Mix " %", so a new pixel slider has to be added to the list.
const char *UnitOf(const ControlDef &spec) {
    switch (spec.position) {
    case kPosCellSize:
    case kPosOffsetX:
    case kPosOffsetY:
    case kPosWaveScale:
    case kPosMisregistration: return " px";
    default:
        if (spec.type == PF_Param_ANGLE) return "\u00b0";
        return spec.type == PF_Param_SLIDER ? " %" : "";
    }
}
