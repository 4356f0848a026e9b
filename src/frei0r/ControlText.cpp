#include "frei0r/ControlText.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "plugin/ParamTable.h"
#include "frei0r/OnceMessages.h"
#include "controls/ValueText.h"

namespace dwfrei0r {

namespace {

std::string Quoted(const std::string &s) { return "\"" + Shown(s) + "\""; }

using valuetext::ChoiceKey;
using valuetext::Lower;
using valuetext::Num;
using valuetext::ParseDouble;
using valuetext::ParseLong;
using valuetext::SplitCommas;
using valuetext::Trim;

std::string ChoiceList(int position) {
    std::string list;
    const std::vector<std::string> &names = ChoiceNames(position);
    for (size_t i = 0; i < names.size(); ++i) list += (i ? ", " : "") + names[i];
    return list;
}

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

// Reads the text into `out` (a copy of the current value); throws nothing,
// returns the reason on a refusal.
std::string Parse(const ControlDef &spec, int position, const std::string &text,
                  PF_ParamDef *out) {
    switch (spec.type) {
    case PF_Param_SLIDER: {
        long long v;
        if (!ParseLong(text, &v)) return "expected an integer, got " + Quoted(text);
        if (v < spec.valid_min || v > spec.valid_max) {
            return std::to_string(v) + " is out of range " + std::to_string(spec.valid_min) +
                   ".." + std::to_string(spec.valid_max);
        }
        out->u.sd.value = static_cast<A_long>(v);
        return "";
    }
    case PF_Param_POPUP: {
        const int n = spec.num_choices;
        long long v;
        if (!ParseLong(text, &v)) {
            const std::vector<std::string> &names = ChoiceNames(position);
            const std::string key = ChoiceKey(text);
            v = -1;
            for (size_t i = 0; i < names.size(); ++i) {
                if (ChoiceKey(names[i]) == key) {
                    v = static_cast<long long>(i) + 1;
                    break;
                }
            }
            if (v < 0) {
                return "unknown choice " + Quoted(text) + " (choices: " + ChoiceList(position) +
                       ")";
            }
        }
        if (v < 1 || v > n) {
            return "choice " + std::to_string(v) + " is out of range 1.." + std::to_string(n) +
                   " (" + ChoiceList(position) + ")";
        }
        out->u.pd.value = static_cast<A_long>(v);
        return "";
    }
    case PF_Param_CHECKBOX: {
        const std::string t = Lower(Trim(text));
        if (t == "on" || t == "1" || t == "true" || t == "yes") {
            out->u.bd.value = 1;
        } else if (t == "off" || t == "0" || t == "false" || t == "no") {
            out->u.bd.value = 0;
        } else {
            return "expected on, off, 1 or 0, got " + Quoted(text);
        }
        return "";
    }
    case PF_Param_ANGLE: {
        double v;
        if (!ParseDouble(text, &v)) return "expected degrees, got " + Quoted(text);
        if (v < kFixedMin || v > kFixedMax) {
            return Num(v) + " degrees is out of range -32768..32767";
        }
        out->u.ad.value = ToFixed(v);
        return "";
    }
    case PF_Param_POINT: {
        const std::vector<std::string> parts = SplitCommas(text);
        double x, y;
        if (parts.size() != 2 || !ParseDouble(parts[0], &x) || !ParseDouble(parts[1], &y)) {
            return "expected x,y in pixels, got " + Quoted(text);
        }
        for (double v : {x, y}) {
            if (v < kFixedMin || v > kFixedMax) {
                return Num(v) + " pixels is out of range -32768..32767";
            }
        }
        out->u.td.x_value = ToFixed(x);
        out->u.td.y_value = ToFixed(y);
        return "";
    }
    case PF_Param_COLOR: {
        const std::vector<std::string> parts = SplitCommas(text);
        long long rgb[3];
        if (parts.size() != 3 || !ParseLong(parts[0], &rgb[0]) || !ParseLong(parts[1], &rgb[1]) ||
            !ParseLong(parts[2], &rgb[2])) {
            return "expected r,g,b bytes, got " + Quoted(text);
        }
        for (long long c : rgb) {
            if (c < 0 || c > 255) {
                return "colour component " + std::to_string(c) + " is out of range 0..255";
            }
        }
        out->u.cd.value.red = static_cast<A_u_char>(rgb[0]);
        out->u.cd.value.green = static_cast<A_u_char>(rgb[1]);
        out->u.cd.value.blue = static_cast<A_u_char>(rgb[2]);
        return "";
    }
    default: return "this control takes no value";
    }
}

}  // namespace

PF_Fixed ToFixed(double v) {
    if (!(v >= kFixedMin)) v = kFixedMin;  // NaN too
    if (v > kFixedMax) v = kFixedMax;
    return static_cast<PF_Fixed>(std::lround(v * 65536.0));
}

const std::vector<std::string> &ChoiceNames(int position) {
    // Built once from the table's "a|b|c" strings.
    static const std::vector<std::vector<std::string>> names = [] {
        std::vector<std::vector<std::string>> all(kParamCount);
        for (const ControlDef &spec : kControls) {
            if (spec.type != PF_Param_POPUP || !spec.choices) continue;
            std::string list = spec.choices;
            size_t start = 0;
            for (;;) {
                const size_t bar = list.find('|', start);
                all[spec.position].push_back(list.substr(
                    start, bar == std::string::npos ? std::string::npos : bar - start));
                if (bar == std::string::npos) break;
                start = bar + 1;
            }
        }
        return all;
    }();
    static const std::vector<std::string> none;
    if (position < 0 || position >= kParamCount) return none;
    return names[position];
}

int ControlByLabel(const std::string &label) {
    for (const ControlDef &spec : kControls) {
        if (IsValueType(spec.type) && label == spec.label) return spec.position;
    }
    return -1;
}

bool ParseControlValue(int position, const std::string &text, PF_ParamDef *value,
                       std::string *why) {
    if (position < 1 || position >= kParamCount) {
        *why = "no control at position " + std::to_string(position);
        return false;
    }
    const ControlDef &spec = kControls[position - 1];
    PF_ParamDef parsed = *value;
    const std::string reason = Parse(spec, position, text, &parsed);
    if (!reason.empty()) {
        *why = "control \"" + std::string(spec.label) + "\": " + reason;
        return false;
    }
    *value = parsed;
    return true;
}

std::string ControlValueText(int position, const PF_ParamDef &d) {
    if (position < 1 || position >= kParamCount) return "";
    return valuetext::ParamValueText(kControls[position - 1].type, d, ChoiceNames(position));
}

std::vector<ControlItem> SplitControls(const std::string &list) {
    std::vector<ControlItem> items;
    size_t start = 0;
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
        items.push_back(std::move(c));
    }
    return items;
}

}  // namespace dwfrei0r
