// How a numeric control travels in its frei0r parameter (a double), in one
// place for the filter, the editor descriptions made at build time and the
// tests. The control's value in its own units is the parameter times the
// control's scale, so an editor that multiplies by a factor (and adds no
// offset) shows true units:
//   slider from 0 or above  0..1 onto 0..max; values below the slider's
//                           minimum are taken as the minimum (Cell Size:
//                           scale 300, 0.08 is 24 px, 0 is 2 px)
//   signed slider -max..max -1..1 onto -max..max (Offset X: scale 2000)
//   angle                   -1..1 onto -180..+180 degrees
// Slider values are rounded to the nearest whole step, then kept inside the
// control's valid range; angles to the nearest 1/1000 degree. Either way a
// parameter written with six significant digits (as editors save numbers)
// still gives the value the user typed. The gradient points also travel as four plain
// numbers (MLT passes no position parameters): x and y as fractions of the
// frame's width and height, -1..2.
#pragma once

#include "plugin/ParamTable.h"

namespace dwfrei0r {

constexpr double kAngleMaxDegrees = 180.0;
constexpr double kPointFractionMin = -1.0;
constexpr double kPointFractionMax = 2.0;

struct ParamScale {
    double scale;  // units per 1.0 of the parameter
    double lo;     // the parameter's range
    double hi;
};

// The scale of a slider or angle control; {0, 0, 0} for other types.
inline ParamScale ScaleOf(const ControlDef &spec) {
    if (spec.type == PF_Param_ANGLE) return {kAngleMaxDegrees, -1.0, 1.0};
    if (spec.type != PF_Param_SLIDER) return {0.0, 0.0, 0.0};
    if (spec.valid_min < 0) {
        // Signed sliders are symmetric (-max..max); the table test holds
        // every slider to that.
        return {static_cast<double>(spec.valid_max), -1.0, 1.0};
    }
    return {static_cast<double>(spec.valid_max), 0.0, 1.0};
}

// The parameter that carries `units` of the control (no rounding).
inline double ParamFromUnits(const ControlDef &spec, double units) {
    const ParamScale s = ScaleOf(spec);
    return s.scale > 0.0 ? units / s.scale : 0.0;
}

}  // namespace dwfrei0r
