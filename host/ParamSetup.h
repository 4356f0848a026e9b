#pragma once

#include "../hostapi/HostApi.h"

// Declares the 40 controls to the host, in order.
PF_Err ParamsSetup(PF_InData *in_data, PF_OutData *out_data);
