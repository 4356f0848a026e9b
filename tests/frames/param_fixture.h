// Collects the effect's parameter definitions in-process, so tests can build
// the host's parameter array at the declared defaults and change values.
#pragma once

#include <cstring>
#include <vector>

#include "plugin/ParamSetup.h"
#include "plugin/ParamTable.h"
#include "hostapi/HostApi.h"

struct ParamFixture {
    PF_ParamDef defs[kParamCount];
    PF_ParamDef *ptrs[kParamCount];
    int added = 0;

    ParamFixture() {
        std::memset(defs, 0, sizeof(defs));
        PF_InData in_data;
        PF_OutData out_data;
        std::memset(&in_data, 0, sizeof(in_data));
        std::memset(&out_data, 0, sizeof(out_data));
        in_data.effect_ref = reinterpret_cast<PF_ProgPtr>(this);
        in_data.inter.add_param = &Add;
        ParamsSetup(&in_data, &out_data);
        for (int i = 0; i < kParamCount; ++i) ptrs[i] = &defs[i];
        defs[0].param_type = PF_Param_LAYER;
    }

    static PF_Err Add(PF_ProgPtr ref, PF_ParamIndex, PF_ParamDefPtr def) {
        ParamFixture *self = reinterpret_cast<ParamFixture *>(ref);
        self->defs[++self->added] = *def;
        return PF_Err_NONE;
    }

    PF_ParamDef &operator[](int pos) { return defs[pos]; }
};
