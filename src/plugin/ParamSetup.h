#pragma once

#include "hostapi/HostApi.h"

struct ControlDef;

// The host definition of one control as parameter setup adds it: an all-zero
// record with the control's type, name, ranges, default value and disk id.
void FillParamDefinition(const ControlDef &spec, PF_ParamDef *def);

// Declares the controls of the table to the host, in order.
PF_Err ParamsSetup(PF_InData *in_data, PF_OutData *out_data);
