// The plug-in linked into a fuzz target and started once, as the command's
// code sees it through the simulated host.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "hostapi/HostApi.h"
#include "support/checking-host/SimHost.h"

extern "C" PF_Err EffectMain(PF_Cmd cmd, PF_InData *in_data, PF_OutData *out_data,
                             PF_ParamDef *params[], PF_LayerDef *output, void *extra);

namespace fuzzhost {

inline const simhost::Host &StartedHost() {
    static std::unique_ptr<simhost::Host> host = [] {
        auto h = std::make_unique<simhost::Host>(&EffectMain, "Dotweaver (linked in)");
        h->Start();
        return h;
    }();
    return *host;
}

[[noreturn]] inline void Fail(const char *target, const char *what) {
    std::fprintf(stderr, "%s: %s\n", target, what);
    std::abort();
}

}  // namespace fuzzhost
