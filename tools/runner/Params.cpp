// The host's copy of the parameter set and its values.

#include <cmath>
#include <cstring>

#include "controls/ControlValue.h"
#include "runner/Runner.h"

namespace runner {

using dwcore::controls::ToFixed;
using dwcore::valuetext::SplitAt;

// An unlisted type yields "unknown" rather than an error, so the name can always be used inside a
// message.
const char *ParamTypeName(PF_ParamType type) {
    switch (type) {
    case PF_Param_LAYER: return "layer";
    case PF_Param_SLIDER: return "slider";
    case PF_Param_FIX_SLIDER: return "fixed_slider";
    case PF_Param_ANGLE: return "angle";
    case PF_Param_CHECKBOX: return "checkbox";
    case PF_Param_COLOR: return "color";
    case PF_Param_POINT: return "point";
    case PF_Param_POPUP: return "popup";
    case PF_Param_FLOAT_SLIDER: return "float_slider";
    case PF_Param_GROUP_START: return "group_start";
    case PF_Param_GROUP_END: return "group_end";
    case PF_Param_BUTTON: return "button";
    default: return "unknown";
    }
}

std::string ParamKey::Describe() const {
    switch (by) {
    case By::kLabel: return "control \"" + label + "\"";
    case By::kPosition: return "parameter position " + std::to_string(number);
    case By::kDiskId: return "disk id " + std::to_string(number);
    }
    return "control";
}

std::string HostParam::Label() const {
    return std::string(declared.name, strnlen(declared.name, sizeof(declared.name)));
}

// Creates position 0, which the host supplies itself, so the module's first definition lands at
// position 1.
ParamSet::ParamSet() {
    HostParam layer;
    layer.is_input_layer = true;
    layer.declared.param_type = PF_Param_LAYER;
    std::strcpy(layer.declared.name, "Input Layer");
    layer.value = layer.declared;
    params_.push_back(layer);
}

// Keeps the input layer at position 0 and drops everything the module added.
void ParamSet::ClearDefinitions() { params_.resize(1); }

void ParamSet::Append(const PF_ParamDef &def) {
    HostParam p;
    p.declared = def;
    // The module reuses its record; keep our own copies of the strings.
    p.declared.name[sizeof(p.declared.name) - 1] = '\0';
    if (def.param_type == PF_Param_POPUP && def.u.pd.u.namesptr) {
        // The string lives on the heap behind a shared pointer, so its characters stay put when
        // the HostParam is moved or copied. A plain string member could relocate them and leave
        // namesptr dangling.
        p.popup_names = std::make_shared<const std::string>(def.u.pd.u.namesptr);
        p.declared.u.pd.u.namesptr = p.popup_names->c_str();
        p.choices = SplitAt(*p.popup_names, '|');
    }
    if (def.param_type == PF_Param_CHECKBOX && def.u.bd.u.nameptr) {
        p.checkbox_name = std::make_shared<const std::string>(def.u.bd.u.nameptr);
        p.declared.u.bd.u.nameptr = p.checkbox_name->c_str();
    }
    // Copied only after the string pointers have been redirected, so the value record also refers
    // to the host's copies and not to the module's memory.
    p.value = p.declared;
    params_.push_back(std::move(p));
}

void ParamSet::ResetToDefaults() {
    // Restores the whole record, which also undoes fields changed directly through Def.
    for (HostParam &p : params_) p.value = p.declared;
}

int ParamSet::Find(const ParamKey &key) const {
    switch (key.by) {
    case ParamKey::By::kPosition:
        // With five parameters, 0 to 4 are accepted; any other number gives -1.
        return key.number >= 0 && key.number < size() ? static_cast<int>(key.number) : -1;
    case ParamKey::By::kLabel:
        if (key.label.empty()) return -1;  // group ends carry no name
        // The first match wins, so a later control with the same label can be reached only by
        // position or disk id. The search includes the input layer.
        for (int i = 0; i < size(); ++i) {
            if (params_[i].Label() == key.label) return i;
        }
        return -1;
    case ParamKey::By::kDiskId:
        // Starts after the input layer, whose id was never set and is zero; otherwise DiskId(0)
        // would find it.
        for (int i = 1; i < size(); ++i) {
            if (params_[i].DiskIdOf() == key.number) return i;
        }
        return -1;
    }
    return -1;
}

// Turns a failed search into a HostError, so Def can index the vector without a check of its own.
int ParamSet::PositionOf(const ParamKey &key) const {
    int pos = Find(key);
    if (pos < 0) throw HostError("no " + key.Describe() + " in the parameter set");
    return pos;
}

// The reference points into the vector, so it must not be kept across Append or ClearDefinitions.
PF_ParamDef &ParamSet::Def(const ParamKey &key) { return params_[PositionOf(key)].value; }

const PF_ParamDef &ParamSet::Def(const ParamKey &key) const {
    return params_[PositionOf(key)].value;
}

// Stores the number as given. An angle is therefore raw 16.16 fixed point: 90 degrees is 90 x
// 65536 = 5898240. Fixed and float sliders end in the default case and have to be set through Def.
void ParamSet::SetValue(const ParamKey &key, A_long v) {
    PF_ParamDef &d = Def(key);
    switch (d.param_type) {
    case PF_Param_SLIDER: d.u.sd.value = v; return;
    case PF_Param_POPUP: d.u.pd.value = v; return;
    case PF_Param_CHECKBOX: d.u.bd.value = v; return;
    case PF_Param_ANGLE: d.u.ad.value = v; return;
    default:
        throw HostError(key.Describe() + " is a " + ParamTypeName(d.param_type) +
                        " and has no single value");
    }
}

// Accepts the same four types as SetValue and returns the stored number unconverted, so an angle
// comes back in fixed point.
A_long ParamSet::Value(const ParamKey &key) const {
    const PF_ParamDef &d = Def(key);
    switch (d.param_type) {
    case PF_Param_SLIDER: return d.u.sd.value;
    case PF_Param_POPUP: return d.u.pd.value;
    case PF_Param_CHECKBOX: return d.u.bd.value;
    case PF_Param_ANGLE: return d.u.ad.value;
    default:
        throw HostError(key.Describe() + " is a " + ParamTypeName(d.param_type) +
                        " and has no single value");
    }
}

// Takes degrees and converts them, unlike SetValue: 45.5 is stored as 2981888.
void ParamSet::SetAngle(const ParamKey &key, double degrees) {
    PF_ParamDef &d = Def(key);
    if (d.param_type != PF_Param_ANGLE) throw HostError(key.Describe() + " is not an angle");
    d.u.ad.value = ToFixed(degrees);
}

void ParamSet::SetPoint(const ParamKey &key, double x, double y) {
    PF_ParamDef &d = Def(key);
    if (d.param_type != PF_Param_POINT) throw HostError(key.Describe() + " is not a point");
    d.u.td.x_value = ToFixed(x);
    d.u.td.y_value = ToFixed(y);
}

void ParamSet::SetColor(const ParamKey &key, A_u_char r, A_u_char g, A_u_char b, A_u_char a) {
    PF_ParamDef &d = Def(key);
    if (d.param_type != PF_Param_COLOR) throw HostError(key.Describe() + " is not a colour");
    // Set by field name because the pixel record starts with alpha, while the arguments put it
    // last.
    d.u.cd.value.red = r;
    d.u.cd.value.green = g;
    d.u.cd.value.blue = b;
    d.u.cd.value.alpha = a;
}

}  // namespace runner
