// Control values as text, in the syntax of the command's --set, read against
// the control table: labels exactly as declared, and by control type
//   slider    an integer in the control's own units, inside its valid range
//   popup     a choice name (any case; "-" or "_" may stand for a space) or
//             its 1-based number
//   checkbox  on, off, 1 or 0 (also true, false, yes, no)
//   angle     degrees, decimals allowed
//   point     x,y in pixels, decimals allowed
//   colour    r,g,b, each a byte 0..255
#pragma once

#include <string>
#include <vector>

#include "hostapi/HostApi.h"

namespace dwfrei0r {

// Position of the value control labelled exactly `label`, or -1.
int ControlByLabel(const std::string &label);

// Writes the value of `text` into `value` (a definition of the control at
// `position`). On a refusal returns false with the reason, and `value` is
// unchanged.
bool ParseControlValue(int position, const std::string &text, PF_ParamDef *value,
                       std::string *why);

// The control's value as text in the syntax above.
std::string ControlValueText(int position, const PF_ParamDef &value);

// One "Label=value" item of a controls list.
struct ControlItem {
    int position;      // -1 when the item names no control
    std::string label;
    std::string text;  // the value's text
    std::string error; // why the item cannot be used; empty when it can
};

// Splits a controls list: items separated by ";" or line breaks, blanks
// around items and labels ignored, empty items skipped. Each item is checked
// for its label; its value is read by ParseControlValue when applied.
std::vector<ControlItem> SplitControls(const std::string &list);

// The choice names of a popup, in order.
const std::vector<std::string> &ChoiceNames(int position);

// 16.16 fixed point from a number of degrees or pixels, rounded to nearest.
PF_Fixed ToFixed(double v);

// The range 16.16 fixed point holds.
constexpr double kFixedMin = -32768.0;
constexpr double kFixedMax = 32767.0;

}  // namespace dwfrei0r
