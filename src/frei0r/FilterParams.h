// The filter's frei0r parameters, made from the control table: parameter 0
// is the "controls" list; then one parameter per value control, in control
// order, named by its label:
//   checkbox  bool
//   slider    double 0..1 onto the valid range, rounded to the nearest whole
//             step of the control
//   angle     double 0..1 onto -180..+180 degrees (0.5 is 0 degrees)
//   popup     string holding the choice name (as the controls list reads it)
//   colour    colour, each component rounded to the nearest byte
//   point     position, 0..1 of the frame's width and height
#pragma once

#include <string>

#include "frei0r/Frei0rApi.h"

#include "hostapi/HostApi.h"

namespace dwfrei0r {

constexpr int kControlsParam = 0;
constexpr double kAngleMinDegrees = -180.0;
constexpr double kAngleMaxDegrees = 180.0;

// Number of frei0r parameters.
int FilterParamCount();

// The control position of parameter `index`, or -1 for the controls list
// and for indices out of range.
int FilterParamPosition(int index);

// Name, type and explanation of parameter `index`; false out of range.
bool FilterParamInfo(int index, f0r_param_info_t *info);

// A frame's size, for points.
struct FrameSize {
    int width;
    int height;
};

// Writes the value a host hands over (`param` points at a double, colour,
// position or char *, by type) into `value`, a definition of the control at
// `position`. On a refusal (NaN, a null or unreadable string) returns false
// with the reason and leaves `value` unchanged. Numbers outside 0..1 are
// clamped to it; positions are taken as given within the pixel range points
// hold.
bool ValueFromFrei0r(int position, const void *param, FrameSize frame, PF_ParamDef *value,
                     std::string *why);

// Writes the control's value in the parameter's frei0r form into `param`.
// Strings point at storage that lives as long as the module.
void ValueToFrei0r(int position, const PF_ParamDef &value, FrameSize frame, void *param);

}  // namespace dwfrei0r
