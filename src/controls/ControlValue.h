// Reading one control's value from text: the one parser behind the
// command's --set, flags and presets and the frei0r filter's controls list
// and text parameters. It knows what a value of each control type looks
// like and which values a control takes; where the control's definition
// comes from (the module's declared parameters, the control table) and
// where the value goes stay with each caller.
//
// Text values, by control type:
//   slider    an integer in the control's own units, inside its valid range
//   popup     a choice name (case does not matter, and "-" or "_" may stand
//             for a space: "star-2") or its 1-based number
//   checkbox  on, off, 1 or 0 (also true, false, yes, no)
//   angle     degrees, decimals allowed
//   point     x,y in pixels, decimals allowed
//   colour    r,g,b, each a byte 0..255
#pragma once

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "controls/ValueText.h"
#include "hostapi/HostApi.h"

namespace dwcore::controls {

// What reading a value needs to know of a control.
struct ValueDef {
    PF_ParamType type = PF_Param_RESERVED;
    A_long valid_min = 0, valid_max = 0;  // sliders
    std::vector<std::string> choices;     // popups, in order
};

// A value read for a control, in the control's own terms.
struct ControlValue {
    long long number = 0;          // slider value, 1-based choice, checkbox 0 or 1
    double x = 0.0, y = 0.0;       // angle: degrees in x; point: pixels
    A_u_char rgb[3] = {0, 0, 0};   // colour
};

// The value, or why the text is refused (one line, without the control's
// name: the caller says which control and where the text came from).
struct ParsedValue {
    ControlValue value;
    std::string error;
    bool ok() const { return error.empty(); }
};

// How a refused text is shown inside a message; null shows it as it is.
using ShowText = std::string (*)(const std::string &);

// The range 16.16 fixed point holds (angles in degrees, points in pixels).
constexpr double kFixedMin = -32768.0;
constexpr double kFixedMax = 32767.0;

// A value in 16.16 fixed point, limited to the range above (NaN gives the
// lowest).
inline PF_Fixed ToFixed(double v) {
    if (!(v >= kFixedMin)) v = kFixedMin;
    if (v > kFixedMax) v = kFixedMax;
    return static_cast<PF_Fixed>(std::lround(v * 65536.0));
}

// ------------------------------------------------------------ range checks
// Each returns "" when the control takes the value, the reason otherwise.
// Used by the parser and by callers that read values from elsewhere (the
// command's presets), so that every refusal reads the same.

inline std::string ChoiceList(const ValueDef &def) {
    std::string list;
    for (size_t i = 0; i < def.choices.size(); ++i) list += (i ? ", " : "") + def.choices[i];
    return list;
}

inline std::string CheckSlider(const ValueDef &def, long long v) {
    if (v < def.valid_min || v > def.valid_max) {
        return std::to_string(v) + " is out of range " + std::to_string(def.valid_min) + ".." +
               std::to_string(def.valid_max);
    }
    return "";
}

inline std::string CheckChoice(const ValueDef &def, long long v) {
    const long long n = static_cast<long long>(def.choices.size());
    if (v < 1 || v > n) {
        return "choice " + std::to_string(v) + " is out of range 1.." + std::to_string(n) + " (" +
               ChoiceList(def) + ")";
    }
    return "";
}

inline std::string CheckAngle(double degrees) {
    if (degrees < kFixedMin || degrees > kFixedMax) {
        return valuetext::Num(degrees) + " degrees is out of range -32768..32767";
    }
    return "";
}

inline std::string CheckPoint(double x, double y) {
    for (double v : {x, y}) {
        if (v < kFixedMin || v > kFixedMax) {
            return valuetext::Num(v) + " pixels is out of range -32768..32767";
        }
    }
    return "";
}

inline std::string CheckColor(const long long rgb[3]) {
    for (int i = 0; i < 3; ++i) {
        if (rgb[i] < 0 || rgb[i] > 255) {
            return "colour component " + std::to_string(rgb[i]) + " is out of range 0..255";
        }
    }
    return "";
}

// ------------------------------------------------------------ the parser

inline ParsedValue ParseControlValue(const ValueDef &def, std::string_view text_view,
                                     ShowText show = nullptr) {
    using valuetext::ParseDouble;
    using valuetext::ParseLong;
    const std::string text(text_view);
    const auto quoted = [&] { return "\"" + (show ? show(text) : text) + "\""; };
    ParsedValue r;
    ControlValue &v = r.value;
    switch (def.type) {
    case PF_Param_SLIDER:
        if (!ParseLong(text, &v.number)) {
            r.error = "expected an integer, got " + quoted();
        } else {
            r.error = CheckSlider(def, v.number);
        }
        break;
    case PF_Param_POPUP:
        if (!ParseLong(text, &v.number)) {
            const std::string key = valuetext::ChoiceKey(text);
            v.number = -1;
            for (size_t i = 0; i < def.choices.size(); ++i) {
                if (valuetext::ChoiceKey(def.choices[i]) == key) {
                    v.number = static_cast<long long>(i) + 1;
                    break;
                }
            }
            if (v.number < 0) {
                r.error = "unknown choice " + quoted() + " (choices: " + ChoiceList(def) + ")";
                break;
            }
        }
        r.error = CheckChoice(def, v.number);
        break;
    case PF_Param_CHECKBOX: {
        const std::string t = valuetext::Lower(valuetext::Trim(text));
        if (t == "on" || t == "1" || t == "true" || t == "yes") {
            v.number = 1;
        } else if (t == "off" || t == "0" || t == "false" || t == "no") {
            v.number = 0;
        } else {
            r.error = "expected on, off, 1 or 0, got " + quoted();
        }
        break;
    }
    case PF_Param_ANGLE:
        if (!ParseDouble(text, &v.x)) {
            r.error = "expected degrees, got " + quoted();
        } else {
            r.error = CheckAngle(v.x);
        }
        break;
    case PF_Param_POINT: {
        const std::vector<std::string> parts = valuetext::SplitCommas(text);
        if (parts.size() != 2 || !ParseDouble(parts[0], &v.x) || !ParseDouble(parts[1], &v.y)) {
            r.error = "expected x,y in pixels, got " + quoted();
        } else {
            r.error = CheckPoint(v.x, v.y);
        }
        break;
    }
    case PF_Param_COLOR: {
        const std::vector<std::string> parts = valuetext::SplitCommas(text);
        long long rgb[3];
        if (parts.size() != 3 || !ParseLong(parts[0], &rgb[0]) || !ParseLong(parts[1], &rgb[1]) ||
            !ParseLong(parts[2], &rgb[2])) {
            r.error = "expected r,g,b bytes, got " + quoted();
        } else {
            r.error = CheckColor(rgb);
            for (int i = 0; i < 3 && r.error.empty(); ++i) {
                v.rgb[i] = static_cast<A_u_char>(rgb[i]);
            }
        }
        break;
    }
    default: r.error = "this control takes no value"; break;
    }
    if (!r.ok()) r.value = ControlValue();
    return r;
}

}  // namespace dwcore::controls
