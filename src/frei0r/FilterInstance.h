// One instance of the filter: the frame size it was made for, its control
// values and the source copy its renders read.
//
// Which value a control takes: every parameter acts when its value changes,
// and the latest change wins. Hosts that send every parameter again at each
// frame or at start-up, unchanged, therefore change nothing. When the
// controls list changes, the controls its previous text set (and that no
// parameter of their own has changed since) first go back to the value of
// their own parameter, then the new items apply in order.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "settings/DotweaverInfo.h"
#include "hostapi/HostApi.h"
#include "plugin/ParamTable.h"
#include "frei0r/FilterParams.h"

namespace dwfrei0r {

class FilterInstance {
public:
    // Null when the size cannot be rendered or memory is short.
    static FilterInstance *Create(unsigned width, unsigned height);

    // Parameters by frei0r index, as the entry points receive them.
    void SetParam(const void *param, int index);
    void GetParam(void *param, int index);

    // Renders `in` (RGBA8888, width x height) into `out`, which may be `in`.
    void Update(const uint32_t *in, uint32_t *out);

    // The settings record of the current values (what Update renders).
    dwcore::DotweaverInfo Settings();

private:
    FilterInstance(int width, int height);
    void SetControls(const char *text);
    // Writes the part of the definition that parameter `index` last carried.
    void ValueFromSent(int index, PF_ParamDef *value) const;

    const int width_;
    const int height_;

    // Control values by position, their own parameters' last values, and
    // which controls the current list has set.
    std::mutex lock_;
    PF_ParamDef current_[kParamCount];
    PF_ParamDef own_[kParamCount];
    bool from_list_[kParamCount];
    std::vector<PF_ParamDef> sent_;  // by parameter index: its last value
    std::string controls_;

    // The source as the render reads it (ARGB); a second update of the same
    // instance running at once takes a buffer of its own.
    std::mutex source_lock_;
    std::unique_ptr<PF_Pixel[]> source_;
};

}  // namespace dwfrei0r
