// The one header through which plug-in code sees the host interface: our own
// declarations by default, or the vendor SDK's headers when the build names
// an SDK folder (DOTWEAVER_USE_AE_SDK).
#pragma once

#ifdef DOTWEAVER_USE_AE_SDK
#include "AEConfig.h"
#include "AE_Effect.h"
#include "AE_EffectCB.h"
#include "AE_EffectCBSuites.h"
#include "AE_EffectSuites.h"
#include "AE_Macros.h"
#include "AEGP_SuiteHandler.h"
#include "SPBasic.h"
#else
#include "hostapi/ae_effect.h"
#include "hostapi/ae_suite_handler.h"
#endif
