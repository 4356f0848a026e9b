// libFuzzer target: control values as the command takes them, through its
// own code (tools/dotweaver/verbs/Controls.cpp): --set "Label=value" text and the text of a
// single control's flag. A value that is accepted must leave the control
// inside its valid range and read back (ControlText) as text that sets the
// same value again; anything refused must be refused with CliError.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <string>

#include "fuzz/FuzzHost.h"
#include "dotweaver/verbs/Cli.h"
#include "dotweaver/verbs/Controls.h"

namespace {

const char *const kTarget = "cli_values_fuzz";

void CheckInRange(const simhost::HostParam &p) {
    const PF_ParamDef &d = p.value;
    switch (p.declared.param_type) {
    case PF_Param_SLIDER:
        if (d.u.sd.value < p.declared.u.sd.valid_min || d.u.sd.value > p.declared.u.sd.valid_max) {
            fuzzhost::Fail(kTarget, "an accepted slider value is out of its valid range");
        }
        break;
    case PF_Param_POPUP:
        if (d.u.pd.value < 1 || d.u.pd.value > p.declared.u.pd.num_choices) {
            fuzzhost::Fail(kTarget, "an accepted popup value names no choice");
        }
        break;
    case PF_Param_CHECKBOX:
        if (d.u.bd.value != 0 && d.u.bd.value != 1) {
            fuzzhost::Fail(kTarget, "an accepted checkbox value is neither on nor off");
        }
        break;
    default: break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const simhost::Host &host = fuzzhost::StartedHost();
    FuzzedDataProvider in(data, size);
    simhost::ParamSet set = host.params();
    set.ResetToDefaults();
    const bool assignment = in.ConsumeBool();
    const int position = in.ConsumeIntegralInRange<int>(0, set.size() - 1);
    const std::string text = in.ConsumeRemainingBytesAsString();
    int changed = -1;
    try {
        if (assignment) {
            dwcli::ApplyAssignment(set, text);
            const size_t eq = text.find('=');
            if (eq != std::string::npos) {
                try {
                    changed = dwcli::ControlByLabel(set, text.substr(0, eq));
                } catch (const dwcli::CliError &) {
                    changed = -1;
                }
            }
        } else if (dwcli::IsValueControl(set[position])) {
            dwcli::SetControlFromText(set, position, text);
            changed = position;
        }
    } catch (const dwcli::CliError &e) {
        if (e.code() != dwcli::kExitUsage) fuzzhost::Fail(kTarget, "a bad value is not a usage error");
        return 0;
    }
    if (changed < 0) return 0;
    const simhost::HostParam &p = set[changed];
    CheckInRange(p);
    // What the command prints for the value sets the same value again.
    simhost::ParamSet again = host.params();
    again.ResetToDefaults();
    try {
        dwcli::SetControlFromText(again, changed, dwcli::ControlText(p));
    } catch (const dwcli::CliError &) {
        fuzzhost::Fail(kTarget, "the printed form of an accepted value is refused");
    }
    if (dwcli::ControlText(again[changed]) != dwcli::ControlText(p)) {
        fuzzhost::Fail(kTarget, "the printed form of a value sets another value");
    }
    return 0;
}
