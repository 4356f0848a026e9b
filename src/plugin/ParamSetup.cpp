/*
 * Turns the rows of kControls into host parameters: ParamsSetup has FillParamDefinition rebuild
 * one reused record for each row, adds it through the host's callback, and reports the count once
 * all were accepted.
 */
#include "plugin/ParamSetup.h"

#include <cstring>

#include "plugin/ParamTable.h"

namespace {

// Copies a label into the definition's fixed name field.
void SetName(PF_ParamDef *def, const char *label) {
    // strncpy writes no terminator when the label fills the space, hence the line below; a label
    // longer than 31 characters is cut.
    std::strncpy(def->name, label, sizeof(def->name) - 1);
    def->name[sizeof(def->name) - 1] = '\0';
}

}  // namespace

void FillParamDefinition(const ControlDef &spec, PF_ParamDef *def) {
    // The caller reuses one record, so without this the union would keep bytes of the control
    // before.
    std::memset(def, 0, sizeof(*def));
    def->param_type = spec.type;
    SetName(def, spec.label);
    switch (spec.type) {
    case PF_Param_SLIDER:
        def->u.sd.valid_min = spec.valid_min;
        def->u.sd.valid_max = spec.valid_max;
        def->u.sd.slider_min = spec.slider_min;
        def->u.sd.slider_max = spec.slider_max;
        def->u.sd.value = spec.dephault;
        def->u.sd.dephault = spec.dephault;
        break;
    case PF_Param_POPUP:
        def->u.pd.num_choices = spec.num_choices;
        def->u.pd.dephault = (A_short)spec.dephault;
        def->u.pd.value = spec.dephault;
        def->u.pd.u.namesptr = spec.choices;
        break;
    case PF_Param_CHECKBOX:
        def->u.bd.value = 0;
        def->u.bd.dephault = 0;
        def->u.bd.u.nameptr = "";
        break;
    case PF_Param_ANGLE:
        // Whole degrees to 16.16 fixed point: 45 becomes 2949120. The shift is done unsigned
        // because left-shifting a negative int is undefined in older C++ standards.
        def->u.ad.value = def->u.ad.dephault = (PF_Fixed)((uint32_t)spec.dephault << 16);
        break;
    case PF_Param_POINT:
        def->u.td.restrict_bounds = FALSE;
        def->u.td.x_value = def->u.td.x_dephault = (PF_Fixed)((uint32_t)spec.point_x << 16);
        def->u.td.y_value = def->u.td.y_dephault = (PF_Fixed)((uint32_t)spec.point_y << 16);
        break;
    case PF_Param_COLOR:
        def->u.cd.value.alpha = 255;
        def->u.cd.value.red = spec.red;
        def->u.cd.value.green = spec.green;
        def->u.cd.value.blue = spec.blue;
        def->u.cd.dephault = def->u.cd.value;
        break;
    default:  // group start and end carry only their name
        break;
    }
    def->uu.id = spec.disk_id;
}

PF_Err ParamsSetup(PF_InData *in_data, PF_OutData *out_data) {
    PF_ParamDef def;
    for (const ControlDef &spec : kControls) {
        FillParamDefinition(spec, &def);
        // Index -1 appends, so the order of the table decides the parameter indices.
        PF_Err err = PF_ADD_PARAM(in_data, -1, &def);
        // Stops at the first refusal and leaves num_params unwritten.
        if (err != PF_Err_NONE) return err;
    }
    out_data->num_params = kParamCount;
    return PF_Err_NONE;
}
