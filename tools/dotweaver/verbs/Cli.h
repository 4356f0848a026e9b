// Shared pieces of the dotweaver command: the verb registry and loading the
// plug-in through the runner (errors and exit codes: system/Errors.h).
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include <CLI/CLI.hpp>

#include "dotweaver/system/Errors.h"
#include "runner/Runner.h"

namespace dwcli {

// What every verb may need from the invocation.
struct Context {
    const char *argv0 = nullptr;
    // The verbs that take control flags (render, preset) need the declared
    // parameters before the command line is parsed: main loads and starts
    // the module first (honouring --plugin) and keeps it here, or keeps the
    // error for the verb to report.
    std::shared_ptr<runner::Host> host;
    std::string host_error;
};

// Loads and starts the module for a verb whose options depend on it, when
// argv names such a verb. Fills ctx.host or ctx.host_error.
void PreloadPlugin(Context &ctx, int argc, char **argv);

// The preloaded module; CliError (exit 1) with the load error otherwise.
runner::Host &PreloadedHost(const Context &ctx);

// The --plugin option shared by the verbs that load the module.
struct PluginChoice {
    std::string path;  // empty: the module built beside the executable
};
void AddPluginOption(CLI::App *verb, PluginChoice *choice);

// The module to load when --plugin names none: the one beside the command
// (the build tree), else the installed one, found from the command's own
// folder. CliError (exit 1) naming both places and --plugin when neither
// holds it.
std::string DefaultModulePath(const char *argv0);

// Loads the chosen module; CliError naming the path when that fails.
std::unique_ptr<runner::Host> LoadPlugin(const Context &ctx, const PluginChoice &choice);

// Loads the module and runs global and parameter setup.
std::unique_ptr<runner::Host> StartPlugin(const Context &ctx, const PluginChoice &choice);

// After a parse error: "unknown option --cell-sise (did you mean
// --cell-size?)" for the first long option on the command line that the
// chosen verb does not know and that is close to one it knows; empty when
// there is none. Without a verb, the same for a mistyped verb.
std::string UnknownOptionHint(CLI::App &app, int argc, char **argv);

// Each verb adds its subcommand to the app and sets its callback there.
void AddAboutVerb(CLI::App &app, const Context &ctx);
void AddParamsVerb(CLI::App &app, const Context &ctx);
void AddRenderVerb(CLI::App &app, const Context &ctx);
void AddPresetVerb(CLI::App &app, const Context &ctx);
void AddDemoVerb(CLI::App &app, const Context &ctx);
void AddCheckVerb(CLI::App &app, const Context &ctx);
void AddTempFileVerb(CLI::App &app, const Context &ctx);

}  // namespace dwcli
