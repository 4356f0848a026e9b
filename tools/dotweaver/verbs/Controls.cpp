/*
 * Converts text and JSON into control values of a ParamSet, and values back into text and presets.
 * Each way in picks its conversion by the control's declared type and refuses a bad value before
 * storing it; the refusal starts as BadValue and is rethrown as CliError with the control named.
 * ControlOptions registers the options first and, after the parse, builds a set from the defaults,
 * then the preset, then the options in command-line order, so that the last one wins.
 */
#include "dotweaver/verbs/Controls.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "dotweaver/verbs/Cli.h"
#include "dotweaver/verbs/Suggest.h"
#include "controls/ControlValue.h"
#include "controls/ValueText.h"

namespace dwcli {

using nlohmann::json;
using runner::HostParam;
using runner::ParamSet;
namespace controls = dwcore::controls;
namespace valuetext = dwcore::valuetext;

namespace {

// A value the control cannot take; the callers add where it came from.
struct BadValue : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string Quoted(const std::string &s) { return "\"" + s + "\""; }

using valuetext::ParseLong;
using valuetext::Trim;

// What the parser needs of a control, from its declared parameter.
controls::ValueDef ValueDefOf(const HostParam &p) {
    // Only a slider brings its own range; for other types the limits stay as ValueDef sets them.
    controls::ValueDef def;
    def.type = p.declared.param_type;
    if (def.type == PF_Param_SLIDER) {
        def.valid_min = p.declared.u.sd.valid_min;
        def.valid_max = p.declared.u.sd.valid_max;
    }
    def.choices = p.choices;
    return def;
}

// Throws the reason when the control does not take the value.
void Check(const std::string &why) {
    // The check functions return their reason as text; an empty one means the value is accepted.
    if (!why.empty()) throw BadValue(why);
}

// ------------------------------------------------------------ typed setters

void SetSlider(ParamSet &set, int pos, long long v) {
    // Checked while still a long long: cut to 32 bits first, 4294967297 would pass as 1.
    Check(controls::CheckSlider(ValueDefOf(set[pos]), v));
    set.SetValue(runner::Pos(pos), static_cast<A_long>(v));
}

void SetPopup(ParamSet &set, int pos, long long v) {
    Check(controls::CheckChoice(ValueDefOf(set[pos]), v));
    set.SetValue(runner::Pos(pos), static_cast<A_long>(v));
}

void SetAngle(ParamSet &set, int pos, double degrees) {
    Check(controls::CheckAngle(degrees));
    set.SetAngle(runner::Pos(pos), degrees);
}

void SetPoint(ParamSet &set, int pos, double x, double y) {
    Check(controls::CheckPoint(x, y));
    set.SetPoint(runner::Pos(pos), x, y);
}

void SetColor(ParamSet &set, int pos, const long long rgb[3]) {
    Check(controls::CheckColor(rgb));
    // Neither the command line nor a preset gives an alpha, so the control's current one is kept.
    const A_u_char alpha = set[pos].value.u.cd.value.alpha;
    set.SetColor(runner::Pos(pos), static_cast<A_u_char>(rgb[0]),
                 static_cast<A_u_char>(rgb[1]), static_cast<A_u_char>(rgb[2]), alpha);
}

// ------------------------------------------------------------ from text

void SetFromText(ParamSet &set, int pos, const std::string &text) {
    const PF_ParamType type = set[pos].declared.param_type;
    // The parser does not throw: a refusal comes back in parsed.error, so Check must run before
    // the value is used.
    const controls::ParsedValue parsed = controls::ParseControlValue(ValueDefOf(set[pos]), text);
    Check(parsed.error);
    const controls::ControlValue &v = parsed.value;
    switch (type) {
    case PF_Param_SLIDER:
    case PF_Param_POPUP:
    case PF_Param_CHECKBOX: set.SetValue(runner::Pos(pos), static_cast<A_long>(v.number)); return;
    case PF_Param_ANGLE: set.SetAngle(runner::Pos(pos), v.x); return;
    case PF_Param_POINT: set.SetPoint(runner::Pos(pos), v.x, v.y); return;
    case PF_Param_COLOR: {
        const long long rgb[3] = {v.rgb[0], v.rgb[1], v.rgb[2]};
        // Through SetColor rather than directly, because it keeps the control's alpha.
        SetColor(set, pos, rgb);
        return;
    }
    default: throw BadValue("this control takes no value");
    }
}

// ------------------------------------------------------------ from JSON

bool JsonInteger(const json &v, long long *out) {
    // Above the signed range an unsigned number would wrap to a negative one.
    if (v.is_number_unsigned() && v.get<unsigned long long>() > (unsigned long long)LLONG_MAX) return false;
    // True for unsigned numbers too, which is why the range check stands before it.
    if (v.is_number_integer()) {
        *out = v.get<long long>();
        return true;
    }
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // Takes 5.0 as 5 and refuses 5.5. The limit lies just below 2^53 (about 9.007e15), up to
        // which a double holds each integer exactly, so the cast loses nothing.
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.0e15) {
            *out = static_cast<long long>(d);
            return true;
        }
    }
    return false;
}

// A value as an error message shows it: compact, cut short when long.
std::string Shown(const json &v) {
    std::string text = v.dump();
    // 37 characters and the three dots make 40.
    if (text.size() > 40) text = text.substr(0, 37) + "...";
    return text;
}

bool JsonNumber(const json &v, double *out) {
    // JSON's true and false are not numbers, so an angle given as true is refused.
    if (!v.is_number()) return false;
    *out = v.get<double>();
    return std::isfinite(*out);
}

// Each type takes its own JSON shape only, except that a popup also takes a string. A colour of
// [255, 0, 1.0] passes, because JsonInteger takes whole floats; [255, 0, 0.5] does not. The shapes
// JsonOf writes are all accepted here, so that a saved preset can be loaded again.
void SetFromJson(ParamSet &set, int pos, const json &v) {
    const HostParam &p = set[pos];
    switch (p.declared.param_type) {
    case PF_Param_SLIDER: {
        long long n;
        if (!JsonInteger(v, &n)) throw BadValue("expected an integer, got " + Shown(v));
        SetSlider(set, pos, n);
        return;
    }
    case PF_Param_POPUP: {
        long long n;
        if (v.is_string()) {
            // A choice name (or its number as text), as on the command line.
            SetFromText(set, pos, v.get<std::string>());
            return;
        }
        if (!JsonInteger(v, &n)) {
            throw BadValue("expected a choice name or number, got " + Shown(v));
        }
        SetPopup(set, pos, n);
        return;
    }
    case PF_Param_CHECKBOX: {
        long long n;
        if (v.is_boolean()) {
            // Stored without a Check, since only 0 or 1 can get here.
            set.SetValue(runner::Pos(pos), v.get<bool>() ? 1 : 0);
        } else if (JsonInteger(v, &n) && (n == 0 || n == 1)) {
            set.SetValue(runner::Pos(pos), static_cast<A_long>(n));
        } else {
            throw BadValue("expected true, false, 0 or 1, got " + Shown(v));
        }
        return;
    }
    case PF_Param_ANGLE: {
        double d;
        if (!JsonNumber(v, &d)) throw BadValue("expected degrees, got " + Shown(v));
        SetAngle(set, pos, d);
        return;
    }
    case PF_Param_POINT: {
        double x, y;
        // The order matters: the array and its size are tested before v[0] and v[1], because
        // indexing a const json past its end is undefined.
        if (!v.is_array() || v.size() != 2 || !JsonNumber(v[0], &x) || !JsonNumber(v[1], &y)) {
            throw BadValue("expected [x, y] in pixels, got " + Shown(v));
        }
        SetPoint(set, pos, x, y);
        return;
    }
    case PF_Param_COLOR: {
        long long rgb[3];
        // As for a point, the size is tested before the elements are read. Whether each number
        // fits a byte is left to SetColor.
        if (!v.is_array() || v.size() != 3 || !JsonInteger(v[0], &rgb[0]) ||
            !JsonInteger(v[1], &rgb[1]) || !JsonInteger(v[2], &rgb[2])) {
            throw BadValue("expected [r, g, b] bytes, got " + Shown(v));
        }
        SetColor(set, pos, rgb);
        return;
    }
    default:
        throw BadValue("this control takes no value");
    }
}

// The current value in the form SetFromJson reads. A popup is written as its number, not its name.
// Angles and points are 16.16 fixed point, so a stored 5898240 becomes 90.0.
json JsonOf(const HostParam &p) {
    const PF_ParamDef &d = p.value;
    switch (d.param_type) {
    case PF_Param_SLIDER: return d.u.sd.value;
    case PF_Param_POPUP: return d.u.pd.value;
    case PF_Param_CHECKBOX: return d.u.bd.value != 0;
    case PF_Param_ANGLE: return d.u.ad.value / 65536.0;
    case PF_Param_POINT: return json::array({d.u.td.x_value / 65536.0, d.u.td.y_value / 65536.0});
    case PF_Param_COLOR:
        return json::array({d.u.cd.value.red, d.u.cd.value.green, d.u.cd.value.blue});
    default: return nullptr;
    }
}

std::string ControlName(const HostParam &p) { return "control " + Quoted(p.Label()); }

}  // namespace

// Decides which controls get a flag, can be named by label and appear in presets. The types must
// match the cases of SetFromText, SetFromJson and JsonOf: one added only here would get a flag
// that refuses each value.
bool IsValueControl(const HostParam &p) {
    if (p.is_input_layer) return false;
    switch (p.declared.param_type) {
    case PF_Param_SLIDER:
    case PF_Param_POPUP:
    case PF_Param_CHECKBOX:
    case PF_Param_ANGLE:
    case PF_Param_POINT:
    case PF_Param_COLOR: return true;
    default: return false;
    }
}

// Compares labels exactly, case and spaces included. Where two controls share a label the first
// position wins. An unknown label throws, so callers need not test the result.
int ControlByLabel(const ParamSet &set, const std::string &label) {
    for (int pos = 0; pos < set.size(); ++pos) {
        if (IsValueControl(set[pos]) && set[pos].Label() == label) return pos;
    }
    // Only value controls are offered as the nearest name, since a hint must name something that
    // can be set.
    std::vector<std::string> labels;
    for (int pos = 0; pos < set.size(); ++pos) {
        if (IsValueControl(set[pos])) labels.push_back(set[pos].Label());
    }
    const std::string nearest = NearestName(label, labels);
    const std::string hint = nearest.empty() ? " (dotweaver params lists the controls)"
                                             : " (did you mean " + Quoted(nearest) + "?)";
    throw CliError(kExitUsage, "unknown control " + Quoted(label) + hint);
}

// Adds the control's name to a refusal and makes it a usage error. A bad value in a preset file
// takes the other path, through ApplyPreset, and ends as a plain failure.
void SetControlFromText(ParamSet &set, int position, const std::string &text) {
    try {
        SetFromText(set, position, text);
    } catch (const BadValue &e) {
        throw CliError(kExitUsage, ControlName(set[position]) + ": " + e.what());
    }
}

void ApplyAssignment(ParamSet &set, const std::string &assignment) {
    // Splits at the first "=", so a value may contain one but a label may not: "A=b=c" sets A to
    // "b=c". The label is not trimmed, so "A =1" looks for a control called "A ".
    const size_t eq = assignment.find('=');
    if (eq == std::string::npos) {
        throw CliError(kExitUsage, "--set " + Quoted(assignment) + ": expected \"Label=value\"");
    }
    const int pos = ControlByLabel(set, assignment.substr(0, eq));
    SetControlFromText(set, pos, assignment.substr(eq + 1));
}

std::string ControlText(const HostParam &p) {
    return valuetext::ParamValueText(p.value.param_type, p.value, p.choices);
}

// ---------------------------------------------------------------- presets

std::string VersionText(A_u_long v) {
    // Each part is shifted down and masked out of the packed number; whatever else is packed in it
    // is left out of the text.
    return std::to_string((v >> PF_VERS_SHIFT) & PF_VERS_BITS) + "." +
           std::to_string((v >> PF_SUBVERS_SHIFT) & PF_SUBVERS_BITS) + "." +
           std::to_string((v >> PF_BUGFIX_SHIFT) & PF_BUGFIX_BITS);
}

// The ordered JSON type keeps the order of insertion: match_name first, then the controls by
// position. The plain type would sort the keys as text and put "10" before "2".
nlohmann::ordered_json PresetOf(const ParamSet &set, const std::string &version) {
    nlohmann::ordered_json preset;
    preset["match_name"] = kMatchName;
    preset["version"] = version;
    nlohmann::ordered_json values = nlohmann::ordered_json::object();
    for (int pos = 0; pos < set.size(); ++pos) {
        const HostParam &p = set[pos];
        if (!IsValueControl(p)) continue;
        nlohmann::ordered_json entry;
        entry["label"] = p.Label();
        entry["value"] = JsonOf(p);
        // Keyed by disk id, which is what ApplyPreset looks up; the label beside it is for people
        // reading the file and is not read back.
        values[std::to_string(p.DiskIdOf())] = entry;
    }
    preset["values"] = values;
    return preset;
}

// Writes into the set as it goes, so an error halfway leaves the earlier values changed; Build
// works on a copy that is dropped when this throws. Controls the preset does not name keep the
// value they have.
void ApplyPreset(ParamSet &set, const json &preset, const std::string &file) {
    // Returns the error instead of throwing it, so that each "throw fail(...)" shows plainly where
    // the function ends.
    auto fail = [&](const std::string &why) { return CliError(kExitFailure, file + ": " + why); };
    if (!preset.is_object()) throw fail("a preset is a JSON object");
    auto match = preset.find("match_name");
    if (match == preset.end() || !match->is_string()) throw fail("no \"match_name\"");
    if (match->get<std::string>() != kMatchName) {
        throw fail("preset of " + Quoted(match->get<std::string>()) + ", not of " +
                   Quoted(kMatchName));
    }
    auto version = preset.find("version");
    // The version must be present as a string, but it is not compared with anything.
    if (version == preset.end() || !version->is_string()) throw fail("no \"version\"");
    auto values = preset.find("values");
    if (values == preset.end() || !values->is_object()) throw fail("no \"values\" object");
    for (auto it = values->begin(); it != values->end(); ++it) {
        long long id;
        // The key must be the bare number, so a key such as " 7" is refused for its space. The
        // upper bound is the largest signed 32-bit number, so the cast below keeps the id as it
        // is.
        if (!ParseLong(it.key(), &id) || Trim(it.key()) != it.key() || id < 1 || id > 0x7fffffff) {
            throw fail("\"" + it.key() + "\" is not a disk id");
        }
        const int pos = set.Find(runner::DiskId(static_cast<A_long>(id)));
        // The sign is tested first, because a negative position must not index the set.
        if (pos < 0 || !IsValueControl(set[pos])) {
            throw fail("disk id " + it.key() + " names no control of this effect");
        }
        const json &entry = *it;
        // An entry may be the value itself or an object holding it: {"3": 40} and {"3": {"value":
        // 40}} mean the same. The two cannot be confused, as no control takes an object as its
        // value.
        const json *value = &entry;
        if (entry.is_object()) {
            auto v = entry.find("value");
            if (v == entry.end()) {
                throw fail("disk id " + it.key() + " (" + ControlName(set[pos]) +
                           "): no \"value\"");
            }
            value = &*v;
        }
        try {
            SetFromJson(set, pos, *value);
        } catch (const BadValue &e) {
            throw fail("disk id " + it.key() + " (" + ControlName(set[pos]) + "): " + e.what());
        }
    }
}

namespace {

// How deeply arrays and objects nest in JSON text (brackets inside strings
// do not count). Malformed text is left for the parser to report.
int JsonNesting(const std::string &text) {
    // Counts in one pass without recursion, so deep text costs no stack here. {"a":[1]} gives 2,
    // and {"a":"[["} gives 1.
    int depth = 0, deepest = 0;
    bool in_string = false, escaped = false;
    for (char c : text) {
        if (in_string) {
            // The character after a backslash is skipped, so that an escaped quote does not end
            // the string.
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > deepest) deepest = depth;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

}  // namespace

void LoadPresetFile(ParamSet &set, const std::string &file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw CliError(kExitFailure, file + ": cannot open the preset (" +
                                              std::string(std::strerror(errno)) + ")");
    // A preset is a few kilobytes: read at most kMaxPresetBytes and one
    // more, so that a huge or endless file (/dev/zero) costs no more.
    std::ostringstream text;
    std::vector<char> chunk(64 * 1024);
    size_t total = 0;
    while (in && total <= kMaxPresetBytes) {
        // Never asks for more than one byte past the limit. At exactly kMaxPresetBytes one more
        // byte is requested: if it arrives the file is too large, and if not the file just fits.
        in.read(chunk.data(), static_cast<std::streamsize>(
                                  std::min(chunk.size(), kMaxPresetBytes + 1 - total)));
        // The last read is usually short and sets the fail bit, yet its bytes count; gcount tells
        // how many there are.
        const size_t got = static_cast<size_t>(in.gcount());
        if (got == 0) break;
        text.write(chunk.data(), static_cast<std::streamsize>(got));
        total += got;
    }
    // Only bad() means a real read error; the end-of-file and fail bits are normal after the last
    // short read.
    if (in.bad()) throw CliError(kExitFailure, file + ": cannot read the preset");
    if (total > kMaxPresetBytes) {
        throw CliError(kExitFailure, file + ": not a preset (larger than " +
                                         std::to_string(kMaxPresetBytes / (1024 * 1024)) +
                                         " MB)");
    }
    // A preset is three levels deep; far deeper text is refused before the
    // parser and the value printer (both recursive) see it.
    constexpr int kMaxNesting = 32;
    // Must come before json::parse, which is what the limit protects.
    if (JsonNesting(text.str()) > kMaxNesting) {
        throw CliError(kExitFailure, file + ": not a preset (JSON nested deeper than " +
                                         std::to_string(kMaxNesting) + " levels)");
    }
    json preset;
    try {
        preset = json::parse(text.str());
    } catch (const json::exception &e) {
        // Line breaks in the parser's message become spaces, so that the error stays on one line.
        std::string what = e.what();
        for (char &c : what) {
            if (c == '\n' || c == '\r') c = ' ';
        }
        throw CliError(kExitFailure, file + ": not valid JSON (" + what + ")");
    }
    ApplyPreset(set, preset, file);
}

// ---------------------------------------------------------------- options

void ControlOptions::Register(CLI::App *verb, const ParamSet *declared) {
    // Kept for Build, which reads the parse order from it; the verb must outlive this object.
    verb_ = verb;
    verb->add_option("--preset", preset_,
                     "Start from the control values of a preset file (JSON, keyed by disk id)");
    set_option_ = verb->add_option("--set", "Set a control by its exact label: \"Label=value\" "
                                            "(repeatable; see dotweaver params)")
                      ->expected(1)
                      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
                      ->type_name("\"LABEL=VALUE\"");
    // Without declared parameters only --preset and --set exist, and no control gets a flag of its
    // own.
    if (!declared) return;
    for (int pos = 0; pos < declared->size(); ++pos) {
        const HostParam &p = (*declared)[pos];
        if (!IsValueControl(p)) continue;
        const std::string name = "--" + KebabName(p.Label());
        // Skips a label that leaves nothing after the dashes, and a name already taken by the verb
        // or by an earlier control; such a control can still be set by its label with --set. The
        // verb's own options must be added before this call, since CLI11 throws when a name is
        // added twice.
        if (name.size() <= 2 || verb->get_option_no_throw(name) != nullptr) continue;
        const std::string help = "\"" + p.Label() + "\" (" +
                                 runner::ParamTypeName(p.declared.param_type) + ", default " +
                                 ControlText(p) + ")";
        CLI::Option *opt;
        if (p.declared.param_type == PF_Param_CHECKBOX) {
            // A bare flag turns the checkbox on; --name=off turns it off.
            const std::string flag_help = help + "; " + name + "=off turns it off";
            opt = verb->add_flag(name, flag_help);
        } else {
            // One argument for each use, so a point or a colour is written as a single word with
            // commas.
            opt = verb->add_option(name, help)->expected(1);
            switch (p.declared.param_type) {
            case PF_Param_SLIDER:
                opt->type_name("INT " + std::to_string(p.declared.u.sd.valid_min) + ".." +
                               std::to_string(p.declared.u.sd.valid_max));
                break;
            case PF_Param_POPUP: opt->type_name("CHOICE"); break;
            case PF_Param_ANGLE: opt->type_name("DEGREES"); break;
            case PF_Param_POINT: opt->type_name("X,Y"); break;
            case PF_Param_COLOR: opt->type_name("R,G,B"); break;
            default: break;
            }
        }
        // Keeps each use of a repeated option. Build replays them one by one, and CLI11's default
        // policy would reject the second.
        opt->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)->group("Controls");
        // Stores a position, not a pointer, so the set later given to Build must list its controls
        // in the same order as this one.
        flags_.push_back(Flag{opt, pos});
    }
}

ParamSet ControlOptions::Build(const ParamSet &declared) const {
    ParamSet set = declared;
    // The set handed in may carry other values than the defaults, so they are reset before
    // anything is applied.
    set.ResetToDefaults();
    // Applied before the options wherever --preset stands on the command line, so that they adjust
    // the preset and are not overwritten by it.
    if (!preset_.empty()) LoadPresetFile(set, preset_);
    // The parse order lists an option once for each use, and the counter pairs the k-th use with
    // its k-th result. With --size 3 --set "Size=5" --size 7, the first --size takes result 0 and
    // the second takes result 1, so the control ends at 7.
    std::map<const CLI::Option *, size_t> seen;
    for (const CLI::Option *opt : verb_->parse_order()) {
        const size_t k = seen[opt]++;
        // More uses than results: skipped, so as not to read past the end.
        if (k >= opt->results().size()) continue;
        const std::string &text = opt->results()[k];
        if (opt == set_option_) {
            ApplyAssignment(set, text);
            continue;
        }
        // Options that belong to no control, such as --preset or the verb's own, match nothing
        // here and are passed over.
        for (const Flag &f : flags_) {
            if (f.option == opt) SetControlFromText(set, f.position, text);
        }
    }
    return set;
}

}  // namespace dwcli
