// The exported entry point: command dispatch, About and global setup.
#include <new>

#include "hostapi/HostApi.h"
#include "plugin/ParamSetup.h"
#include "plugin/PluginInfo.h"
#include "plugin/RenderCommands.h"
#include "plugin/StringTable.h"

// A suite the host did not provide fails the command with this error.
void AEGP_SuiteHandler::MissingSuiteError() const {
    // The variable gives the exception the type PF_Err. Throwing the enumerator itself would throw
    // its enum type, which catch (PF_Err) does not match, and the host would get the catch-all's
    // error instead.
    PF_Err err = PF_Err_BAD_CALLBACK_PARAM;
    throw err;
}

namespace {

// A missing suite throws inside ANSICallbacksSuite1, so its result needs no null test here. The
// handler's destructor releases the suite on the way out.
PF_Err About(PF_InData *in_data, PF_OutData *out_data) {
    AEGP_SuiteHandler suites(in_data->pica_basicP);
    suites.ANSICallbacksSuite1()->sprintf(out_data->return_msg, "%s v%d.%d.%d\r%s",
                                          GetStringPtr(StrID_Name), (int)dotweaver::kMajorVersion,
                                          (int)dotweaver::kMinorVersion,
                                          (int)dotweaver::kBugVersion,
                                          GetStringPtr(StrID_Description));
    return PF_Err_NONE;
}

PF_Err GlobalSetup(PF_OutData *out_data) {
    out_data->my_version = PF_VERSION(dotweaver::kMajorVersion, dotweaver::kMinorVersion,
                                      dotweaver::kBugVersion, PF_Stage_DEVELOP, dotweaver::kBuild);
    out_data->out_flags = PF_OutFlag_DEEP_COLOR_AWARE | PF_OutFlag_PIX_INDEPENDENT;
    out_data->out_flags2 = PF_OutFlag2_SUPPORTS_SMART_RENDER | PF_OutFlag2_FLOAT_COLOR_AWARE |
                           PF_OutFlag2_SUPPORTS_THREADED_RENDERING;
    return PF_Err_NONE;
}

// These assertions repeat the flag expressions of GlobalSetup rather than read them, so a flag
// change must be made there, here and in the dotweaver constants.
static_assert((uint32_t)(PF_OutFlag_DEEP_COLOR_AWARE | PF_OutFlag_PIX_INDEPENDENT) ==
                  dotweaver::kOutFlags,
              "global setup and the property list announce the same flags");
static_assert((uint32_t)(PF_OutFlag2_SUPPORTS_SMART_RENDER | PF_OutFlag2_FLOAT_COLOR_AWARE |
                         PF_OutFlag2_SUPPORTS_THREADED_RENDERING) == dotweaver::kOutFlags2,
              "global setup and the property list announce the same flags");
// The version is spelled out as literals, so a new version or build number must be entered here
// too: 1.0.0 build 1 packs to 524288 + 1 = 524289.
static_assert(PF_VERSION(1, 0, 0, PF_Stage_DEVELOP, 1) == dotweaver::kPackedVersion,
              "packed version");

}  // namespace

// extern "C" keeps the exported name unmangled so that the host can find it.
extern "C" DllExport PF_Err EffectMain(PF_Cmd cmd, PF_InData *in_data, PF_OutData *out_data,
                            PF_ParamDef *params[], PF_LayerDef *output, void *extra) {
    try {
        switch (cmd) {
        case PF_Cmd_ABOUT:
            return About(in_data, out_data);
        case PF_Cmd_GLOBAL_SETUP:
            return GlobalSetup(out_data);
        case PF_Cmd_PARAMS_SETUP:
            return ParamsSetup(in_data, out_data);
        case PF_Cmd_RENDER:
            return LegacyRender(in_data, params, output);
        case PF_Cmd_SMART_PRE_RENDER:
            // extra has a different type for each command, so this cast holds for pre-render
            // alone.
            return SmartPreRender(in_data, static_cast<PF_PreRenderExtra *>(extra));
        case PF_Cmd_SMART_RENDER:
            return SmartRender(in_data, out_data, static_cast<PF_SmartRenderExtra *>(extra));
        // Commands without a handler report success, so the host carries on.
        default:
            return PF_Err_NONE;
        }
    } catch (PF_Err err) {
        return err;
    } catch (const std::bad_alloc &) {
        // Reported apart from the catch-all below, so the host learns that memory ran out.
        return PF_Err_OUT_OF_MEMORY;
    } catch (...) {
        // Nothing else may reach the host as an exception.
        return PF_Err_INTERNAL_STRUCT_DAMAGED;
    }
}
