/*
 * Maps frei0r parameter indices to the controls in kControls and converts their values both ways.
 * List() fixes the index order once and the lookups read it, so an index means the same
 * everywhere. ValueFromFrei0r turns a host's value into the control's stored form (whole steps,
 * 16.16 fixed point, bytes or a choice number) and ValueToFrei0r goes back; both find the
 * control's position first, then its component, then go by its type.
 */
#include "frei0r/FilterParams.h"

#include <cmath>
#include <vector>

#include "plugin/ParamTable.h"
#include "frei0r/ControlText.h"

namespace dwfrei0r {

namespace {

// -1 marks a control type that has no frei0r form; List() leaves such controls out, so they take
// up no index.
int Frei0rType(PF_ParamType type) {
    switch (type) {
    case PF_Param_CHECKBOX: return F0R_PARAM_BOOL;
    case PF_Param_SLIDER:
    case PF_Param_ANGLE: return F0R_PARAM_DOUBLE;
    case PF_Param_POPUP: return F0R_PARAM_STRING;
    case PF_Param_COLOR: return F0R_PARAM_COLOR;
    case PF_Param_POINT: return F0R_PARAM_POSITION;
    default: return -1;
    }
}

// The four vectors run in parallel: a push to one needs a push to the others, or later indices
// would pair a name with the wrong control.
struct ParamList {
    std::vector<int> positions;             // by parameter index; -1 for the list
    std::vector<int> components;            // by parameter index: 0 whole, 1 x, 2 y
    std::vector<std::string> names;         // by parameter index
    std::vector<std::string> explanations;  // by parameter index
};

std::string Units(long v) { return std::to_string(v); }

std::string Explain(const ControlDef &spec) {
    switch (spec.type) {
    case PF_Param_CHECKBOX: return "on or off";
    case PF_Param_SLIDER:
        if (spec.valid_min < 0) {
            return "-1..1 onto " + Units(spec.valid_min) + ".." + Units(spec.valid_max) +
                   " (whole steps)";
        }
        return "0..1 onto 0.." + Units(spec.valid_max) + " (whole steps" +
               (spec.valid_min > 0 ? ", at least " + Units(spec.valid_min) : std::string()) + ")";
    case PF_Param_ANGLE: return "-1..1 onto -180..180 degrees";
    case PF_Param_POPUP: {
        std::string list;
        for (const std::string &name : ChoiceNames(spec.position)) {
            list += (list.empty() ? "" : ", ") + name;
        }
        return "one of " + list;
    }
    case PF_Param_COLOR: return "red, green, blue";
    case PF_Param_POINT: return "x, y as fractions of the frame's width and height";
    default: return "";
    }
}

const ParamList &List() {
    // Built on the first call, once even with several threads, and const afterwards.
    // FilterParamInfo hands out pointers into these strings, so they must not change.
    static const ParamList list = [] {
        ParamList l;
        l.positions.push_back(-1);
        l.components.push_back(0);
        l.names.push_back("controls");
        l.explanations.push_back(
            "Label=value items separated by ';', as the dotweaver command's --set "
            "(Shape=Heart;Cell Size=30)");
        // The controls added after the gradient fractions come last, so
        // every earlier index keeps its meaning.
        const auto add_controls = [&l](bool added) {
            // Runs twice, with the fractions in between: first the controls below
            // kPosFirstAddedControl, then the rest. A new control placed below that position would
            // shift the indices after it, and hosts address parameters by index.
            for (const ControlDef &spec : kControls) {
                if (Frei0rType(spec.type) < 0) continue;
                if ((spec.position >= kPosFirstAddedControl) != added) continue;
                l.positions.push_back(spec.position);
                l.components.push_back(0);
                l.names.push_back(spec.label);
                l.explanations.push_back(Explain(spec));
            }
        };
        add_controls(false);
        for (int pos : {kPosGradientStart, kPosGradientEnd}) {
            for (int component : {1, 2}) {
                l.positions.push_back(pos);
                l.components.push_back(component);
                l.names.push_back(std::string(kControls[pos - 1].label) + " Fraction " +
                                  (component == 1 ? "X" : "Y"));
                l.explanations.push_back(
                    component == 1 ? "x as a fraction of the frame's width (-1..2)"
                                   : "y as a fraction of the frame's height (-1..2)");
            }
        }
        add_controls(true);
        return l;
    }();
    return list;
}

// NaN passes through, as both comparisons are false for it; callers refuse it before clamping.
double Clamp(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }
double Clamp01(double v) { return Clamp(v, 0.0, 1.0); }

long Round(double v) { return std::lround(v); }

}  // namespace

int FilterParamCount() { return static_cast<int>(List().positions.size()); }

int FilterParamPosition(int index) {
    if (index < 0 || index >= FilterParamCount()) return -1;
    return List().positions[index];
}

// Out of range also gives 0, the same as a whole value, so this cannot tell whether an index is
// valid.
int FilterParamComponent(int index) {
    if (index < 0 || index >= FilterParamCount()) return 0;
    return List().components[index];
}

bool FilterParamInfo(int index, f0r_param_info_t *info) {
    if (!info || index < 0 || index >= FilterParamCount()) return false;
    const int pos = FilterParamPosition(index);
    info->name = List().names[index].c_str();
    if (pos < 0) {
        info->type = F0R_PARAM_STRING;
    } else if (FilterParamComponent(index) != 0) {
        // Tested before the control's type, because a fraction belongs to a point control but
        // travels as a plain double.
        info->type = F0R_PARAM_DOUBLE;
    } else {
        info->type = Frei0rType(kControls[pos - 1].type);
    }
    info->explanation = List().explanations[index].c_str();
    return true;
}

bool ValueFromFrei0r(int index, const void *param, FrameSize frame, PF_ParamDef *value,
                     std::string *why) {
    const int position = FilterParamPosition(index);
    if (position < 1 || position >= kParamCount || !param) {
        *why = "no value";
        return false;
    }
    const ControlDef &spec = kControls[position - 1];
    const std::string name = "parameter \"" + List().names[index] + "\": ";
    // Fractions must be handled before the switch, whose point case would read param as a position
    // of two doubles where the host passed one.
    if (const int component = FilterParamComponent(index)) {
        const double v = *static_cast<const double *>(param);
        if (std::isnan(v)) {
            *why = name + "not a number";
            return false;
        }
        // Half of a 1920 pixel width is 960 pixels, stored as 960 * 65536 = 62914560. The limits
        // of -1 and 2 let a point lie outside the frame.
        const double f = Clamp(v, kPointFractionMin, kPointFractionMax);
        if (component == 1) {
            value->u.td.x_value = ToFixed(f * frame.width);
        } else {
            value->u.td.y_value = ToFixed(f * frame.height);
        }
        return true;
    }
    switch (spec.type) {
    case PF_Param_CHECKBOX: {
        const double v = *static_cast<const double *>(param);
        if (std::isnan(v)) {
            *why = name + "not a number";
            return false;
        }
        value->u.bd.value = v >= 0.5 ? 1 : 0;
        return true;
    }
    case PF_Param_SLIDER: {
        const double v = *static_cast<const double *>(param);
        if (std::isnan(v)) {
            *why = name + "not a number";
            return false;
        }
        const ParamScale scale = ScaleOf(spec);
        // Clamped to the parameter's range, scaled and rounded to a whole step, then held within
        // the control's limits. With a scale of 300, 0.08 gives 24. The second clamp matters at
        // the low end: 0 gives 0 steps, which is raised to valid_min where that is above 0.
        const long units = Round(Clamp(v, scale.lo, scale.hi) * scale.scale);
        value->u.sd.value = static_cast<A_long>(Clamp(static_cast<double>(units),
                                                      spec.valid_min, spec.valid_max));
        return true;
    }
    case PF_Param_ANGLE: {
        const double v = *static_cast<const double *>(param);
        if (std::isnan(v)) {
            *why = name + "not a number";
            return false;
        }
        // To the nearest 1/1000 degree: an editor that keeps six significant
        // digits of the parameter (-0.166667) still means -30 degrees.
        const double degrees = std::round(Clamp(v, -1.0, 1.0) * kAngleMaxDegrees * 1000.0) / 1000.0;
        value->u.ad.value = ToFixed(degrees);
        return true;
    }
    case PF_Param_POPUP: {
        const char *text = *static_cast<const char *const *>(param);
        if (!text) {
            *why = name + "no text";
            return false;
        }
        std::string reason;
        // The parser leaves value alone when it refuses the text. Its reason is kept from the
        // first double quote on, so the message opens with "parameter" like the others here.
        if (!ParseControlValue(position, text, value, &reason)) {
            *why = "parameter " + reason.substr(reason.find('"'));
            return false;
        }
        return true;
    }
    case PF_Param_COLOR: {
        const f0r_param_color_t c = *static_cast<const f0r_param_color_t *>(param);
        // All three are checked before any byte is written, so a refused colour leaves value
        // whole.
        if (std::isnan(c.r) || std::isnan(c.g) || std::isnan(c.b)) {
            *why = name + "not a number";
            return false;
        }
        // 0.5 * 255 = 127.5 rounds away from zero to 128, and ValueToFrei0r returns 128 / 255,
        // about 0.502: a colour can read back slightly different.
        value->u.cd.value.red = static_cast<A_u_char>(Round(Clamp01(c.r) * 255.0));
        value->u.cd.value.green = static_cast<A_u_char>(Round(Clamp01(c.g) * 255.0));
        value->u.cd.value.blue = static_cast<A_u_char>(Round(Clamp01(c.b) * 255.0));
        return true;
    }
    case PF_Param_POINT: {
        // Unlike the fractions, a position is not clamped first: x = 3 at a width of 1920 asks for
        // 5760 pixels.
        const f0r_param_position_t p = *static_cast<const f0r_param_position_t *>(param);
        if (std::isnan(p.x) || std::isnan(p.y)) {
            *why = name + "not a number";
            return false;
        }
        // ToFixed limits the pixels to the range a point holds.
        value->u.td.x_value = ToFixed(p.x * frame.width);
        value->u.td.y_value = ToFixed(p.y * frame.height);
        return true;
    }
    default: *why = name + "takes no value"; return false;
    }
}

void ValueToFrei0r(int index, const PF_ParamDef &value, FrameSize frame, void *param) {
    const int position = FilterParamPosition(index);
    if (position < 1 || position >= kParamCount || !param) return;
    const ControlDef &spec = kControls[position - 1];
    // Dividing by 65536 gives pixels, and by the frame size the fraction: 62914560 / 65536 / 1920
    // = 0.5. A size of zero gives 0.0 instead of a division by zero.
    if (const int component = FilterParamComponent(index)) {
        *static_cast<double *>(param) =
            component == 1
                ? (frame.width > 0 ? value.u.td.x_value / 65536.0 / frame.width : 0.0)
                : (frame.height > 0 ? value.u.td.y_value / 65536.0 / frame.height : 0.0);
        return;
    }
    switch (spec.type) {
    case PF_Param_CHECKBOX: *static_cast<double *>(param) = value.u.bd.value ? 1.0 : 0.0; return;
    case PF_Param_SLIDER:
        *static_cast<double *>(param) = ParamFromUnits(spec, value.u.sd.value);
        return;
    case PF_Param_ANGLE:
        *static_cast<double *>(param) = ParamFromUnits(spec, value.u.ad.value / 65536.0);
        return;
    case PF_Param_POPUP: {
        const std::vector<std::string> &names = ChoiceNames(position);
        // Choices count from 1, so number 1 is names[0]; a number outside the list gives the empty
        // string. That string is static because the host uses the pointer after this function
        // returns.
        const A_long v = value.u.pd.value;
        static const char kEmpty[] = "";
        *static_cast<const char **>(param) =
            v >= 1 && v <= static_cast<A_long>(names.size()) ? names[v - 1].c_str() : kEmpty;
        return;
    }
    case PF_Param_COLOR: {
        f0r_param_color_t *c = static_cast<f0r_param_color_t *>(param);
        c->r = value.u.cd.value.red / 255.0f;
        c->g = value.u.cd.value.green / 255.0f;
        c->b = value.u.cd.value.blue / 255.0f;
        return;
    }
    case PF_Param_POINT: {
        f0r_param_position_t *p = static_cast<f0r_param_position_t *>(param);
        p->x = frame.width > 0 ? value.u.td.x_value / 65536.0 / frame.width : 0.0;
        p->y = frame.height > 0 ? value.u.td.y_value / 65536.0 / frame.height : 0.0;
        return;
    }
    default: return;
    }
}

}  // namespace dwfrei0r
