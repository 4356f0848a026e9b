/*
 * Turns the control table into GEGL properties and moves values between GValue and PF_ParamDef.
 * Properties() flattens the table into a list of PropertyInfo, and the other functions take one
 * entry of it and use its 1-based position to find the control again. The control's type then
 * picks the matching case in MakeParamSpec, ValueFromGValue and ValueToGValue, so a type that
 * carries a value needs a case in all four. Popup enum types are registered when first needed and
 * kept in a process-wide map.
 */
#include "gegl/OpProperties.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>

#include <gegl-plugin.h>

#include "controls/ControlValue.h"
#include "plugin/ParamTable.h"

namespace dwgegl {

namespace {

// The range a 16.16 fixed-point value holds: angles and points.
using dwcore::controls::kFixedMax;
using dwcore::controls::kFixedMin;
using dwcore::controls::ToFixed;

// Points in the UI: a picture up to 8K.
constexpr double kPointUiMax = 8192.0;

// G_PARAM_CONSTRUCT makes GObject set each property while an operation is being built, with the
// default if the caller gives none.
constexpr GParamFlags kFlags =
    static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_CONSTRUCT | GEGL_PARAM_PAD_INPUT);

// The control at a position of the table.
const ControlDef &ControlAt(int position) { return kControls[position - 1]; }

// Empty pieces are kept, so a name's index always matches its place in the text: "A||B" gives "A",
// "" and "B". Null or empty text gives one empty string, not an empty list.
std::vector<std::string> SplitChoices(const char *choices) {
    std::vector<std::string> out;
    std::string all = choices ? choices : "";
    size_t start = 0;
    for (;;) {
        const size_t bar = all.find('|', start);
        out.push_back(all.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    return out;
}

// Drops everything but letters and digits and capitalises the first character of each run, leaving
// the others as they are: "Dot shape" becomes "DotShape". This leaves only characters that a GType
// name accepts.
std::string CamelName(const std::string &label) {
    std::string out;
    bool upper = true;
    for (char ch : label) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (std::isalnum(c)) {
            out += static_cast<char>(upper ? std::toupper(c) : c);
            upper = false;
        } else {
            upper = true;
        }
    }
    return out;
}

// The enum type of a popup's choices; popups with the same choices share
// one. Registered once per process; the values live as long as it.
GType ChoiceType(const ControlDef &spec) {
    static std::map<std::string, GType> types;
    const std::string key = spec.choices ? spec.choices : "";
    auto found = types.find(key);
    if (found != types.end()) return found->second;

    // The type takes its name from the label of the first popup that asks for these choices; later
    // popups with the same choice text get it from the map.
    const std::string type_name = "Dotweaver" + CamelName(spec.label) + "Choice";
    GType type = g_type_from_name(type_name.c_str());
    if (type == 0) {
        const std::vector<std::string> names = SplitChoices(spec.choices);
        // The extra zeroed element ends the array, as GLib requires. GLib keeps a pointer to the
        // array instead of copying it, so neither it nor its strings may be freed.
        GEnumValue *values = g_new0(GEnumValue, names.size() + 1);
        for (size_t i = 0; i < names.size(); ++i) {
            // Numbered from 1 to match u.pd.value, so the number passes between the enum and the
            // control unchanged: "A|B" gives A = 1 and B = 2.
            values[i].value = static_cast<gint>(i + 1);
            values[i].value_name = g_strdup(names[i].c_str());
            values[i].value_nick = g_strdup(KebabName(names[i]).c_str());
        }
        type = g_enum_register_static(g_intern_string(type_name.c_str()), values);
    }
    types[key] = type;
    return type;
}

std::string ColorText(const ControlDef &spec) {
    // Exactly room for '#', six hex digits and the terminating zero, with channels of 0 to 255:
    // 255, 128, 0 gives "#ff8000".
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", spec.red, spec.green, spec.blue);
    return text;
}

// Reading and writing colours share this gamma-encoded, three-byte format, so a control's bytes
// are not altered by a change of encoding.
const Babl *ByteFormat() { return babl_format("R'G'B' u8"); }

}  // namespace

const std::vector<PropertyInfo> &Properties() {
    // Built on the first call and constant afterwards, so references to its entries stay valid.
    // Order matters, because property ids come from the index.
    static const std::vector<PropertyInfo> all = [] {
        std::vector<PropertyInfo> list;
        for (const ControlDef &spec : kControls) {
            switch (spec.type) {
            case PF_Param_SLIDER:
            case PF_Param_POPUP:
            case PF_Param_CHECKBOX:
            case PF_Param_ANGLE:
            case PF_Param_COLOR:
                list.push_back({spec.position, -1, KebabName(spec.label), spec.label});
                break;
            case PF_Param_POINT:
                // A point adds two neighbouring entries with the same position; only the axis
                // tells them apart later.
                for (int axis = 0; axis < 2; ++axis) {
                    const char *suffix = axis == 0 ? "X" : "Y";
                    const std::string nick = std::string(spec.label) + " " + suffix;
                    list.push_back({spec.position, axis, KebabName(nick), nick});
                }
                break;
            default: break;  // the layer and the group markers carry no value
            }
        }
        return list;
    }();
    return all;
}

// Returns null for a control type that carries no value. The table's defaults are used in the
// property's own units, whole degrees for an angle and pixels for a point, not as 16.16 numbers.
GParamSpec *MakeParamSpec(const PropertyInfo &p) {
    const ControlDef &spec = ControlAt(p.position);
    const char *name = p.name.c_str();
    const char *nick = g_intern_string(p.nick.c_str());
    GParamSpec *pspec = nullptr;
    switch (spec.type) {
    case PF_Param_SLIDER: {
        pspec = gegl_param_spec_int(name, nick, nullptr, spec.valid_min, spec.valid_max,
                                    spec.dephault, spec.slider_min, spec.slider_max, 1.0, kFlags);
        const A_long span = spec.slider_max - spec.slider_min;
        // The large step grows with the slider range: a span of 100 gives 5, a span of 101 gives
        // 10.
        gegl_param_spec_int_set_steps(GEGL_PARAM_SPEC_INT(pspec), 1, span > 100 ? 10 : 5);
        break;
    }
    case PF_Param_POPUP:
        pspec = gegl_param_spec_enum(name, nick, nullptr, ChoiceType(spec), spec.dephault, kFlags);
        break;
    case PF_Param_CHECKBOX:
        pspec = g_param_spec_boolean(name, nick, nullptr, FALSE, kFlags);
        break;
    case PF_Param_ANGLE:
        // The value range is all that 16.16 can hold, while the UI slider covers only half a turn
        // each way; larger angles can still be set as values.
        pspec = gegl_param_spec_double(name, nick, "Degrees", kFixedMin, kFixedMax,
                                       static_cast<double>(spec.dephault), -180.0,
                                       180.0, 1.0, kFlags);
        gegl_param_spec_double_set_steps(GEGL_PARAM_SPEC_DOUBLE(pspec), 1.0, 15.0);
        gegl_param_spec_double_set_digits(GEGL_PARAM_SPEC_DOUBLE(pspec), 2);
        gegl_param_spec_set_property_key(pspec, "unit", "degree");
        break;
    case PF_Param_POINT: {
        const double dflt = p.axis == 0 ? spec.point_x : spec.point_y;
        pspec = gegl_param_spec_double(name, nick, "Pixels of the input", kFixedMin, kFixedMax,
                                       dflt, 0.0, kPointUiMax, 1.0, kFlags);
        gegl_param_spec_double_set_steps(GEGL_PARAM_SPEC_DOUBLE(pspec), 1.0, 10.0);
        gegl_param_spec_double_set_digits(GEGL_PARAM_SPEC_DOUBLE(pspec), 1);
        gegl_param_spec_set_property_key(pspec, "unit", "pixel-coordinate");
        gegl_param_spec_set_property_key(pspec, "axis", p.axis == 0 ? "x" : "y");
        break;
    }
    case PF_Param_COLOR:
        pspec = gegl_param_spec_color_from_string(name, nick, nullptr, ColorText(spec).c_str(),
                                                  kFlags);
        break;
    default: break;
    }
    return pspec;
}

// Each case checks the GValue's type before reading it and writes only after its last check, which
// is what leaves `def` unchanged on refusal. A point property writes just its own axis, so both
// must be applied to set the whole point.
bool ValueFromGValue(const PropertyInfo &p, const GValue *value, PF_ParamDef *def) {
    const ControlDef &spec = ControlAt(p.position);
    switch (spec.type) {
    case PF_Param_SLIDER: {
        if (!G_VALUE_HOLDS_INT(value)) return false;
        A_long v = g_value_get_int(value);
        if (v < spec.valid_min) v = spec.valid_min;
        if (v > spec.valid_max) v = spec.valid_max;
        def->u.sd.value = v;
        return true;
    }
    case PF_Param_POPUP: {
        if (!G_VALUE_HOLDS_ENUM(value)) return false;
        const gint v = g_value_get_enum(value);
        // Refused instead of clamped, because the nearest number would be an unrelated choice.
        if (v < 1 || v > spec.num_choices) return false;
        def->u.pd.value = v;
        return true;
    }
    case PF_Param_CHECKBOX:
        if (!G_VALUE_HOLDS_BOOLEAN(value)) return false;
        def->u.bd.value = g_value_get_boolean(value) ? 1 : 0;
        return true;
    case PF_Param_ANGLE: {
        if (!G_VALUE_HOLDS_DOUBLE(value)) return false;
        const double v = g_value_get_double(value);
        // NaN has no fixed-point counterpart, so it must be turned away before the conversion.
        if (std::isnan(v)) return false;
        def->u.ad.value = ToFixed(v);
        return true;
    }
    case PF_Param_POINT: {
        if (!G_VALUE_HOLDS_DOUBLE(value)) return false;
        const double v = g_value_get_double(value);
        if (std::isnan(v)) return false;
        (p.axis == 0 ? def->u.td.x_value : def->u.td.y_value) = ToFixed(v);
        return true;
    }
    case PF_Param_COLOR: {
        if (!G_VALUE_HOLDS_OBJECT(value)) return false;
        GObject *object = static_cast<GObject *>(g_value_get_object(value));
        // A GValue of an object type may hold null or some other kind of object. The pointer is
        // borrowed from the GValue, so it is not released here.
        if (!object || !GEGL_IS_COLOR(object)) return false;
        guint8 rgb[3];
        gegl_color_get_pixel(GEGL_COLOR(object), ByteFormat(), rgb);
        def->u.cd.value.red = rgb[0];
        def->u.cd.value.green = rgb[1];
        def->u.cd.value.blue = rgb[2];
        return true;
    }
    default: return false;
    }
}

// The setters rely on `value` having the type that MakeParamSpec gave this property. A control
// type without a value leaves it untouched.
void ValueToGValue(const PropertyInfo &p, const PF_ParamDef &def, GValue *value) {
    switch (ControlAt(p.position).type) {
    case PF_Param_SLIDER: g_value_set_int(value, def.u.sd.value); break;
    case PF_Param_POPUP: g_value_set_enum(value, def.u.pd.value); break;
    case PF_Param_CHECKBOX: g_value_set_boolean(value, def.u.bd.value != 0); break;
    // Undoes the 16.16 scaling: a stored 98304 is 1.5 degrees.
    case PF_Param_ANGLE: g_value_set_double(value, def.u.ad.value / 65536.0); break;
    case PF_Param_POINT:
        g_value_set_double(value, (p.axis == 0 ? def.u.td.x_value : def.u.td.y_value) / 65536.0);
        break;
    case PF_Param_COLOR: {
        const guint8 rgb[3] = {def.u.cd.value.red, def.u.cd.value.green, def.u.cd.value.blue};
        GeglColor *color = gegl_color_new(nullptr);
        gegl_color_set_pixel(color, ByteFormat(), rgb);
        // Hands the new colour's only reference to the GValue, so it must not be unreferenced
        // here.
        g_value_take_object(value, color);
        break;
    }
    default: break;
    }
}

}  // namespace dwgegl
