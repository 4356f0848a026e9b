// Smart pre-render, smart render and legacy render.
#pragma once

#include "hostapi/HostApi.h"

PF_Err SmartPreRender(PF_InData *in_data, PF_PreRenderExtra *extra);
PF_Err SmartRender(PF_InData *in_data, PF_OutData *out_data, PF_SmartRenderExtra *extra);
PF_Err LegacyRender(PF_InData *in_data, PF_ParamDef *params[], PF_LayerDef *output);

// Frees a pre-render record; the host calls it, never the effect.
void DeletePreRenderData(void *data);

// The host's downsample ratio as a factor: 1 for a zero denominator,
// otherwise num / den limited to 1e-4..16.
float DownsampleFactor(PF_RationalScale scale);
