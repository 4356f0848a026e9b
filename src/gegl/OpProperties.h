// The operation's GEGL properties, made from the control table: one per
// value control, named by its label in lower case with dashes ("Cell Size"
// -> cell-size), two for a point (gradient-start-x, gradient-start-y):
//   slider    int, the valid range as value range, the slider range as UI range
//   popup     enum of the choice names (nick "star-2", name "Star 2"), valued
//             by the 1-based choice number
//   checkbox  boolean
//   angle     double, degrees
//   point     two doubles, pixels of the input
//   colour    GeglColor, taken to the nearest byte of R'G'B'
#pragma once

#include <string>
#include <vector>

#include <glib-object.h>

#include "controls/ValueText.h"
#include "hostapi/HostApi.h"

namespace dwgegl {

struct PropertyInfo {
    int position;      // in the control table
    int axis;          // points: 0 for x, 1 for y; -1 for every other type
    std::string name;  // GEGL property name
    std::string nick;  // the label ("Gradient Start X" for an axis)
};

// Every property, in control order; a property's id is its index + 1.
const std::vector<PropertyInfo> &Properties();

// The GLib parameter description GEGL shows: the control's type, ranges and default.
GParamSpec *MakeParamSpec(const PropertyInfo &p);

// Writes `value` into `def`, the definition of the property's control.
// Values outside the control's range are clamped to it; NaN, an unknown
// choice or a missing colour are refused (false, `def` unchanged).
bool ValueFromGValue(const PropertyInfo &p, const GValue *value, PF_ParamDef *def);

// The control's value as the property's GValue (already initialised to the
// property's type).
void ValueToGValue(const PropertyInfo &p, const PF_ParamDef &def, GValue *value);

// Property and choice names are the command's option names
// (valuetext::KebabName).
using dwcore::valuetext::KebabName;

}  // namespace dwgegl
