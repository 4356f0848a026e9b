// The lexical side of control values written as text ("30", "12.5",
// "960,540", "255,128,0", "star 2"): trimming, whole and decimal numbers,
// comma lists, choice keys and names, and number printing. The values each
// control takes are read with these by the one control-value parser
// (controls/ControlValue.h), shared by the command's --set and presets and
// by the frei0r filter's controls list.
#pragma once

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "hostapi/HostApi.h"

namespace dwcore::valuetext {

// A label as an option or property name: lower case, runs of anything but
// letters and digits become one "-" ("Cell Size" -> "cell-size",
// "Transparent BG" -> "transparent-bg", "Star 2" -> "star-2").
inline std::string KebabName(const std::string &label) {
    std::string out;
    bool dash = false;
    for (char ch : label) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (std::isalnum(c)) {
            if (dash && !out.empty()) out += '-';
            dash = false;
            out += static_cast<char>(std::tolower(c));
        } else {
            dash = true;
        }
    }
    return out;
}

inline std::string Lower(std::string s) {
    for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

inline std::string Trim(const std::string &s) {
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return s.substr(a, b - a);
}

// A whole decimal number, spaces around it allowed.
inline bool ParseLong(const std::string &text, long long *out) {
    const std::string t = Trim(text);
    if (t.empty()) return false;
    errno = 0;
    char *end = nullptr;
    const long long v = std::strtoll(t.c_str(), &end, 10);
    if (errno != 0 || end != t.c_str() + t.size()) return false;
    *out = v;
    return true;
}

// A finite number, spaces around it allowed.
inline bool ParseDouble(const std::string &text, double *out) {
    const std::string t = Trim(text);
    if (t.empty()) return false;
    errno = 0;
    char *end = nullptr;
    const double v = std::strtod(t.c_str(), &end);
    if (errno != 0 || end != t.c_str() + t.size() || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

// The parts of `text` between `separator`s: "a,,b" is three parts, "" is
// one empty part.
inline std::vector<std::string> SplitAt(const std::string &text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos
                                                                   : at - start));
        if (at == std::string::npos) break;
        start = at + 1;
    }
    return parts;
}

// The parts between commas.
inline std::vector<std::string> SplitCommas(const std::string &text) { return SplitAt(text, ','); }

// The choice names of a popup declared as "a|b|c", in order; none for null.
inline std::vector<std::string> SplitChoices(const char *declared) {
    if (!declared) return {};
    return SplitAt(declared, '|');
}

// A number as messages and presets show it.
inline std::string Num(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.10g", v);
    return buf;
}

// Choice names compared without case, "-" and "_" standing for spaces.
inline std::string ChoiceKey(const std::string &s) {
    std::string k = Lower(Trim(s));
    for (char &c : k) {
        if (c == '-' || c == '_') c = ' ';
    }
    return k;
}

// A control's value as the command and the filter show it, of a control of
// `type` whose popup choices are `choices` (1-based in the value).
inline std::string ParamValueText(PF_ParamType type, const PF_ParamDef &d,
                                  const std::vector<std::string> &choices) {
    switch (type) {
    case PF_Param_SLIDER: return std::to_string(d.u.sd.value);
    case PF_Param_POPUP: {
        const A_long v = d.u.pd.value;
        if (v >= 1 && v <= static_cast<A_long>(choices.size())) return choices[v - 1];
        return std::to_string(v);
    }
    case PF_Param_CHECKBOX: return d.u.bd.value ? "on" : "off";
    case PF_Param_ANGLE: return Num(d.u.ad.value / 65536.0);
    case PF_Param_POINT: return Num(d.u.td.x_value / 65536.0) + "," + Num(d.u.td.y_value / 65536.0);
    case PF_Param_COLOR:
        return std::to_string(d.u.cd.value.red) + "," + std::to_string(d.u.cd.value.green) + "," +
               std::to_string(d.u.cd.value.blue);
    default: return "";
    }
}

}  // namespace dwcore::valuetext
