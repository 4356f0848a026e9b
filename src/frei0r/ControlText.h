// The filter's controls as text, read against the control table: labels
// exactly as declared, values read by the one control-value parser
// (controls/ControlValue.h), in the syntax of the command's --set.
#pragma once

#include <string>
#include <vector>

#include "controls/ControlValue.h"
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

// 16.16 fixed point from a number of degrees or pixels, rounded to nearest,
// and the range it holds.
using dwcore::controls::kFixedMax;
using dwcore::controls::kFixedMin;
using dwcore::controls::ToFixed;

}  // namespace dwfrei0r
