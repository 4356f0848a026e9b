// The frei0r entry points: a filter in the RGBA8888 colour model, made from
// the plug-in's render core. Only these functions leave the module.
#include "frei0r/Frei0rApi.h"

#include "plugin/PluginInfo.h"
#include "frei0r/FilterInstance.h"
#include "frei0r/FilterParams.h"

using dwfrei0r::FilterInstance;

extern "C" {

int f0r_init(void) { return 1; }

void f0r_deinit(void) {}

void f0r_get_plugin_info(f0r_plugin_info_t *info) {
    if (!info) return;
    info->name = dotweaver::kEffectName;
    info->author = dotweaver::kEffectCategory;
    info->plugin_type = F0R_PLUGIN_TYPE_FILTER;
    info->color_model = F0R_COLOR_MODEL_RGBA8888;
    info->frei0r_version = FREI0R_MAJOR_VERSION;
    info->major_version = static_cast<int>(dotweaver::kMajorVersion);
    info->minor_version = static_cast<int>(dotweaver::kMinorVersion);
    info->num_params = dwfrei0r::FilterParamCount();
    info->explanation = dotweaver::kEffectDescription;
}

void f0r_get_param_info(f0r_param_info_t *info, int param_index) {
    dwfrei0r::FilterParamInfo(param_index, info);
}

f0r_instance_t f0r_construct(unsigned int width, unsigned int height) {
    try {
        return FilterInstance::Create(width, height);
    } catch (...) {
        return nullptr;
    }
}

void f0r_destruct(f0r_instance_t instance) { delete static_cast<FilterInstance *>(instance); }

void f0r_set_param_value(f0r_instance_t instance, f0r_param_t param, int param_index) {
    if (!instance) return;
    try {
        static_cast<FilterInstance *>(instance)->SetParam(param, param_index);
    } catch (...) {
        // Nothing escapes into the host: a value that cannot be stored is
        // left as it was.
    }
}

void f0r_get_param_value(f0r_instance_t instance, f0r_param_t param, int param_index) {
    if (!instance) return;
    try {
        static_cast<FilterInstance *>(instance)->GetParam(param, param_index);
    } catch (...) {
    }
}

void f0r_update(f0r_instance_t instance, double /*time*/, const uint32_t *inframe,
                uint32_t *outframe) {
    if (!instance) return;
    try {
        static_cast<FilterInstance *>(instance)->Update(inframe, outframe);
    } catch (...) {
    }
}

void f0r_update2(f0r_instance_t instance, double time, const uint32_t *inframe1,
                 const uint32_t * /*inframe2*/, const uint32_t * /*inframe3*/,
                 uint32_t *outframe) {
    f0r_update(instance, time, inframe1, outframe);
}

}  // extern "C"
