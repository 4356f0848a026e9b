// Control values as a person types them and as presets store them.
//
// Everything here works from the parameter set the module declared at
// parameter setup (labels, types, ranges, popup choices, disk ids): nothing
// about the controls is written into the command.
//
// Text values are read by the one control-value parser
// (controls/ControlValue.h), which lists the syntax of each control type;
// points are in full-resolution pixels.
#pragma once

#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "controls/ValueText.h"
#include "runner/Runner.h"

namespace dwcli {

// Controls that carry a value (not the input layer, not group markers).
bool IsValueControl(const runner::HostParam &p);

// Position of the value control with exactly this label; CliError (exit 2)
// naming the label otherwise.
int ControlByLabel(const runner::ParamSet &set, const std::string &label);

// Sets a control from text; CliError (exit 2) naming the control otherwise.
void SetControlFromText(runner::ParamSet &set, int position, const std::string &text);

// "Label=value"; CliError (exit 2) naming the label or the text otherwise.
void ApplyAssignment(runner::ParamSet &set, const std::string &assignment);

// The flag name derived from a label (valuetext::KebabName).
using dwcore::valuetext::KebabName;

// The control's value as text in the syntax above (what --set accepts).
std::string ControlText(const runner::HostParam &p);

// ---------------------------------------------------------------- presets
//
// A preset is a JSON object:
//   {
//     "match_name": "Q4VX Dotweaver",
//     "version": "1.0.0",
//     "values": {
//       "2":  { "label": "Cell Size", "value": 30 },
//       "34": { "label": "Pre Exposure", "value": -40 },
//       ...
//     }
//   }
// Values are keyed by disk id, as a saved project stores them. Each value
// is either an object with "value" (and an informative "label", ignored
// when loading) or the bare value. Value types: slider integers, popup
// 1-based choice numbers (written so) or choice names as text (read as on
// the command line: any case, "-" or "_" for a space), checkbox true/false or 0/1, angle degrees, point [x, y]
// pixels, colour [r, g, b] bytes. Controls a preset leaves out keep their
// defaults.

constexpr const char *kMatchName = "Q4VX Dotweaver";

// The preset of the current values of every value control.
nlohmann::ordered_json PresetOf(const runner::ParamSet &set, const std::string &version);

// Applies a preset read from `file` (named in errors); CliError (exit 1).
void ApplyPreset(runner::ParamSet &set, const nlohmann::json &preset, const std::string &file);
// Reads and applies a preset file; CliError (exit 1) naming the file. A
// file larger than kMaxPresetBytes is refused after reading that much.
constexpr size_t kMaxPresetBytes = 1024 * 1024;
// Reads and applies a preset file; CliError (exit 1) naming the file.
void LoadPresetFile(runner::ParamSet &set, const std::string &file);

// The module's version as "major.minor.bug" from global setup's my_version.
std::string VersionText(A_u_long my_version);

// ---------------------------------------------------------------- options
//
// The control options of a verb: --preset FILE, --set "Label=value"
// (repeatable) and one flag per value control, named by KebabName. They
// are applied in this order: defaults, the preset, then every --set and
// flag in the order given on the command line.
class ControlOptions {
public:
    // `declared` may be null (module not loaded): only --preset and --set
    // are added then.
    void Register(CLI::App *verb, const runner::ParamSet *declared);
    // The values for a render, starting from the host's defaults.
    runner::ParamSet Build(const runner::ParamSet &declared) const;
    const std::string &preset_file() const { return preset_; }

private:
    CLI::App *verb_ = nullptr;
    CLI::Option *set_option_ = nullptr;
    std::string preset_;
    struct Flag {
        CLI::Option *option;
        int position;
    };
    std::vector<Flag> flags_;
};

}  // namespace dwcli
