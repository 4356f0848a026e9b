// libFuzzer target: preset files through the command's own reader
// (LoadPresetFile: the bounded read, the nesting check, the JSON parser and
// every value through its control's checks). A preset that loads must
// leave every control inside its valid range, and the preset the command
// writes for those values must load back to the same values.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "fuzz/FuzzHost.h"
#include "dotweaver/verbs/Cli.h"
#include "dotweaver/verbs/Controls.h"

namespace {

const char *const kTarget = "cli_preset_fuzz";

std::string ScratchFile() {
    static const std::string path =
        "/tmp/dotweaver_preset_fuzz_" + std::to_string(static_cast<long>(getpid())) + ".json";
    return path;
}

bool SameValues(const simhost::ParamSet &a, const simhost::ParamSet &b) {
    for (int pos = 0; pos < a.size(); ++pos) {
        if (!dwcli::IsValueControl(a[pos])) continue;
        if (dwcli::ControlText(a[pos]) != dwcli::ControlText(b[pos])) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const simhost::Host &host = fuzzhost::StartedHost();
    const std::string path = ScratchFile();
    {
        std::FILE *f = std::fopen(path.c_str(), "wb");
        if (!f) fuzzhost::Fail(kTarget, "cannot write the scratch file");
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    simhost::ParamSet set = host.params();
    set.ResetToDefaults();
    try {
        dwcli::LoadPresetFile(set, path);
    } catch (const dwcli::CliError &e) {
        if (e.code() != dwcli::kExitFailure) fuzzhost::Fail(kTarget, "a bad preset is not exit 1");
        return 0;
    }
    for (int pos = 0; pos < set.size(); ++pos) {
        const simhost::HostParam &p = set[pos];
        if (p.declared.param_type == PF_Param_SLIDER &&
            (p.value.u.sd.value < p.declared.u.sd.valid_min ||
             p.value.u.sd.value > p.declared.u.sd.valid_max)) {
            fuzzhost::Fail(kTarget, "a loaded slider is out of its valid range");
        }
        if (p.declared.param_type == PF_Param_POPUP &&
            (p.value.u.pd.value < 1 || p.value.u.pd.value > p.declared.u.pd.num_choices)) {
            fuzzhost::Fail(kTarget, "a loaded popup names no choice");
        }
    }
    simhost::ParamSet again = host.params();
    again.ResetToDefaults();
    try {
        dwcli::ApplyPreset(again, nlohmann::json::parse(dwcli::PresetOf(set, "1.0.0").dump()), path);
    } catch (const std::exception &) {
        fuzzhost::Fail(kTarget, "the preset written for loaded values does not load");
    }
    if (!SameValues(set, again)) fuzzhost::Fail(kTarget, "a preset round trip changed a value");
    return 0;
}
