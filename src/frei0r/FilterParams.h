// The filter's frei0r parameters, made from the control table: parameter 0
// is the "controls" list; then one parameter per value control, in control
// order, named by its label:
//   checkbox  bool
//   slider    double, scaled as ParamScale.h says (Cell Size 0.08 is 24 px)
//   angle     double, -1..1 onto -180..+180 degrees
//   popup     string holding the choice name (as the controls list reads it)
//   colour    colour, each component rounded to the nearest byte
//   point     position, 0..1 of the frame's width and height
// and last, the two gradient points once more as plain doubles, for hosts
// that pass no positions (MLT): "Gradient Start Fraction X", "... Y",
// "Gradient End Fraction X", "... Y", fractions of the frame's width and
// height (-1..2).
#pragma once

#include <string>

#include "frei0r/Frei0rApi.h"
#include "frei0r/ParamScale.h"

#include "hostapi/HostApi.h"

namespace dwfrei0r {

constexpr int kControlsParam = 0;

// Number of frei0r parameters.
int FilterParamCount();

// The control position of parameter `index`, or -1 for the controls list
// and for indices out of range.
int FilterParamPosition(int index);

// Which part of its control parameter `index` carries: 0 the whole value,
// 1 a point's x, 2 a point's y.
int FilterParamComponent(int index);

// Name, type and explanation of parameter `index`; false out of range.
bool FilterParamInfo(int index, f0r_param_info_t *info);

// A frame's size, for points.
struct FrameSize {
    int width;
    int height;
};

// Writes the value a host hands over for parameter `index` (`param` points
// at a double, colour, position or char *, by type) into `value`, a
// definition of the parameter's control (for a point's x or y, only that
// coordinate changes). On a refusal (NaN, a null or unreadable string)
// returns false with the reason and leaves `value` unchanged. Numbers
// outside their parameter's range are clamped to it; positions are taken as
// given within the pixel range points hold.
bool ValueFromFrei0r(int index, const void *param, FrameSize frame, PF_ParamDef *value,
                     std::string *why);

// Writes the control's value in parameter `index`'s frei0r form into
// `param`. Strings point at storage that lives as long as the module.
void ValueToFrei0r(int index, const PF_ParamDef &value, FrameSize frame, void *param);

}  // namespace dwfrei0r
