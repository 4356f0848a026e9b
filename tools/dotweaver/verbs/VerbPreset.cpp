// dotweaver preset save FILE [controls]: writes the control values as a
// preset (see Controls.h for the format); dotweaver preset show FILE: lists
// the values a preset gives every control.

#include <cstdio>
#include <iostream>

#include "dotweaver/verbs/Cli.h"
#include "dotweaver/verbs/Controls.h"
#include "dotweaver/system/Files.h"

namespace dwcli {

namespace {

struct SaveArgs {
    std::string file;
    ControlOptions controls;
    PluginChoice plugin;
    bool force = false;
};

struct ShowArgs {
    std::string file;
    PluginChoice plugin;
};

}  // namespace

void AddPresetVerb(CLI::App &app, const Context &ctx) {
    CLI::App *verb = app.add_subcommand("preset", "Save or show presets of control values");
    // Exactly one of `save` and `show` must follow, so `preset` alone is a usage error.
    verb->require_subcommand(1);
    // The context may have no host while the verbs are registered, and Register is then handed
    // null. The callbacks go through PreloadedHost and do not use this pointer.
    const runner::ParamSet *declared = ctx.host ? &ctx.host->params() : nullptr;

    CLI::App *save = verb->add_subcommand(
        "save", "Write a preset: the defaults, changed by --preset, --set and control flags");
    auto sa = std::make_shared<SaveArgs>();
    save->add_option("FILE", sa->file, "Preset file to write (JSON)")->required();
    AddPluginOption(save, &sa->plugin);
    save->add_flag("--force", sa->force, "Replace FILE if it exists");
    sa->controls.Register(save, declared);
    save->callback([&ctx, sa] {
        // Tested before the module is asked for and the values are built, so a refusal costs no
        // work and leaves FILE as it was.
        if (!sa->force && FileExists(sa->file)) {
            throw CliError(kExitFailure,
                           sa->file + ": the file exists (--force replaces it)");
        }
        runner::Host &host = PreloadedHost(ctx);
        runner::ParamSet values = sa->controls.Build(host.params());
        // The module's own version, from its global setup output, is stored beside the values.
        const std::string version = VersionText(host.global_out().my_version);
        WriteFileDurably(sa->file, PresetOf(values, version).dump(2) + "\n");
    });

    CLI::App *show = verb->add_subcommand(
        "show", "List every control with the value a preset gives it");
    auto sh = std::make_shared<ShowArgs>();
    show->add_option("FILE", sh->file, "Preset file to read (JSON)")->required();
    AddPluginOption(show, &sh->plugin);
    show->callback([&ctx, sh] {
        runner::Host &host = PreloadedHost(ctx);
        runner::ParamSet values = host.params();
        // The defaults go in first, so a control that the preset does not mention is listed with
        // its default.
        values.ResetToDefaults();
        LoadPresetFile(values, sh->file);
        for (int pos = 0; pos < values.size(); ++pos) {
            // Entries that carry no value of their own are left out; the rest print as
            // Label=value, the form that the demo's settings are written in.
            if (!IsValueControl(values[pos])) continue;
            std::cout << values[pos].Label() << "=" << ControlText(values[pos]) << '\n';
        }
    });
}

}  // namespace dwcli
