/*
 * Turns control text into parameter values and back, using the control table for types, ranges and
 * choices. SplitControls cuts a list into items and finds each label's position; ParseControlValue
 * then reads the item's text for that position through the shared parser and stores the result.
 * Positions start at 1, so the entry for a position is kControls[position - 1], which requires the
 * table to be in position order. The per-position tables are built on first use and only read
 * afterwards.
 */
#include "frei0r/ControlText.h"

#include <cmath>

#include "controls/ControlValue.h"
#include "controls/ValueText.h"
#include "frei0r/OnceMessages.h"
#include "plugin/ParamTable.h"

namespace dwfrei0r {

namespace controls = dwcore::controls;
namespace valuetext = dwcore::valuetext;

namespace {

using valuetext::Lower;
using valuetext::Trim;

// Table entries of other types can have labels too, but they take no value, so label lookup and
// the spelling hint pass over them.
bool IsValueType(PF_ParamType type) {
    switch (type) {
    case PF_Param_SLIDER:
    case PF_Param_POPUP:
    case PF_Param_CHECKBOX:
    case PF_Param_ANGLE:
    case PF_Param_POINT:
    case PF_Param_COLOR: return true;
    default: return false;
    }
}

// Gives Shown the exact signature that the parser's ShowText function pointer needs.
std::string ShownText(const std::string &s) { return Shown(s); }

// What the parser needs of the control at `position`, built once.
const controls::ValueDef &ValueDefOf(int position) {
    // Indexed by position, so slot 0 is there but no valid position reaches it. The index is not
    // checked here; ParseControlValue checks it before calling.
    static const std::vector<controls::ValueDef> defs = [] {
        std::vector<controls::ValueDef> all(kParamCount);
        for (const ControlDef &spec : kControls) {
            controls::ValueDef &def = all[spec.position];
            def.type = spec.type;
            def.valid_min = spec.valid_min;
            def.valid_max = spec.valid_max;
            def.choices = ChoiceNames(spec.position);
        }
        return all;
    }();
    return defs[position];
}

// Writes a parsed value into a definition of a control of `type`.
void Store(PF_ParamType type, const controls::ControlValue &v, PF_ParamDef *out) {
    // Writes just the union member that belongs to the type and leaves the rest of *out alone. The
    // parser has already checked slider and popup numbers against the control's limits, so
    // narrowing them to A_long keeps their value.
    switch (type) {
    case PF_Param_SLIDER: out->u.sd.value = static_cast<A_long>(v.number); break;
    case PF_Param_POPUP: out->u.pd.value = static_cast<A_long>(v.number); break;
    case PF_Param_CHECKBOX: out->u.bd.value = static_cast<decltype(out->u.bd.value)>(v.number); break;
    case PF_Param_ANGLE: out->u.ad.value = ToFixed(v.x); break;
    case PF_Param_POINT:
        out->u.td.x_value = ToFixed(v.x);
        out->u.td.y_value = ToFixed(v.y);
        break;
    case PF_Param_COLOR:
        out->u.cd.value.red = v.rgb[0];
        out->u.cd.value.green = v.rgb[1];
        out->u.cd.value.blue = v.rgb[2];
        break;
    default: break;
    }
}

}  // namespace

const std::vector<std::string> &ChoiceNames(int position) {
    // Built once from the table's "a|b|c" strings.
    static const std::vector<std::vector<std::string>> names = [] {
        std::vector<std::vector<std::string>> all(kParamCount);
        for (const ControlDef &spec : kControls) {
            if (spec.type == PF_Param_POPUP) all[spec.position] = valuetext::SplitChoices(spec.choices);
        }
        return all;
    }();
    // The result is a reference, so an out-of-range position needs an empty list that outlives the
    // call. Controls that are not popups get an empty list as well.
    static const std::vector<std::string> none;
    if (position < 0 || position >= kParamCount) return none;
    return names[position];
}

int ControlByLabel(const std::string &label) {
    for (const ControlDef &spec : kControls) {
        // The match is exact, including case; SplitControls uses a looser comparison only to
        // suggest a name.
        if (IsValueType(spec.type) && label == spec.label) return spec.position;
    }
    return -1;
}

bool ParseControlValue(int position, const std::string &text, PF_ParamDef *value,
                       std::string *why) {
    // Position 0 is refused because it would index kControls at -1. On either failure *value is
    // left untouched and *why gets the reason.
    if (position < 1 || position >= kParamCount) {
        *why = "no control at position " + std::to_string(position);
        return false;
    }
    const ControlDef &spec = kControls[position - 1];
    const controls::ParsedValue parsed =
        controls::ParseControlValue(ValueDefOf(position), text, ShownText);
    if (!parsed.ok()) {
        *why = "control \"" + std::string(spec.label) + "\": " + parsed.error;
        return false;
    }
    Store(spec.type, parsed.value, value);
    return true;
}

std::string ControlValueText(int position, const PF_ParamDef &d) {
    if (position < 1 || position >= kParamCount) return "";
    return valuetext::ParamValueText(kControls[position - 1].type, d, ChoiceNames(position));
}

std::vector<ControlItem> SplitControls(const std::string &list) {
    std::vector<ControlItem> items;
    size_t start = 0;
    // The last item sets start to size + 1, which ends the loop. "A=1;;B" gives two items, since
    // the empty one is skipped, and "\r\n" line ends work for the same reason.
    while (start <= list.size()) {
        size_t end = list.find_first_of(";\n\r", start);
        if (end == std::string::npos) end = list.size();
        const std::string item = Trim(list.substr(start, end - start));
        start = end + 1;
        if (item.empty()) continue;
        ControlItem c;
        const size_t eq = item.find('=');
        if (eq == std::string::npos) {
            c.position = -1;
            c.error = "expected \"Label=value\", got \"" + Shown(item) + "\"";
        } else {
            c.label = Trim(item.substr(0, eq));
            // Only the first "=" separates, so "A=b=c" has the text "b=c". Spaces after the sign
            // are kept here.
            c.text = item.substr(eq + 1);
            c.position = ControlByLabel(c.label);
            if (c.position < 0) {
                std::string hint;
                for (const ControlDef &spec : kControls) {
                    if (IsValueType(spec.type) && Lower(spec.label) == Lower(c.label)) {
                        hint = " (did you mean \"" + std::string(spec.label) + "\"?)";
                    }
                }
                c.error = "unknown control \"" + Shown(c.label) + "\"" + hint;
            }
        }
        // Refused items are kept too, with position -1 and an error, so the caller sees each
        // non-empty item in list order, repeated labels included.
        items.push_back(std::move(c));
    }
    return items;
}

}  // namespace dwfrei0r
