// Reading the settings record from the host's parameter array.
#pragma once

#include "hostapi/HostApi.h"
#include "settings/DotweaverInfo.h"

// Fills a zeroed record from the parameter array, indexed by position.
void ReadInfoFromParams(dwcore::DotweaverInfo *info, PF_ParamDef *params[]);
