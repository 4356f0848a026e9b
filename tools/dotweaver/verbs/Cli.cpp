/*
 * Finds, loads and starts the plug-in module, and words hints for mistyped commands and options.
 * PreloadPlugin scans argv itself, before CLI11 parses it, and leaves a started host or an error
 * text in the Context; PreloadedHost later hands out that host or throws that text. Host errors
 * are rethrown as CliError, so that callers handle one exception type. UnknownOptionHint relies on
 * the subcommands CLI11 has already chosen.
 */
#include "dotweaver/verbs/Cli.h"

#include <algorithm>
#include <set>
#include <vector>

#include "dotweaver/system/Files.h"
#include "dotweaver/verbs/Suggest.h"
#include "runner/Platform.h"

#ifndef DOTWEAVER_MODULE_DIR_FROM_COMMAND
// The path from the command's folder to the installed module's folder; this fallback means the
// command's own folder.
#define DOTWEAVER_MODULE_DIR_FROM_COMMAND "."
#endif

namespace dwcli {

void AddPluginOption(CLI::App *verb, PluginChoice *choice) {
    verb->add_option("--plugin", choice->path,
                     "Plug-in module to load (default: the one built beside this command)");
}

std::string DefaultModulePath(const char *argv0) {
    const std::string beside = runner::ModuleBesideExecutable(argv0);
    if (FileExists(beside)) return beside;
    const std::string folder = FolderOf(beside);
    const std::string sep(1, runner::platform::PathSeparator());
    const std::string installed = folder + sep + DOTWEAVER_MODULE_DIR_FROM_COMMAND + sep +
                                  runner::platform::ModuleFileName();
    if (FileExists(installed)) return installed;
    // The remedy before the folders: a long path must not push it past the
    // end of a capped error line.
    throw CliError(kExitFailure, std::string("the plug-in module ") +
                                     runner::platform::ModuleFileName() +
                                     " was not found (name it with --plugin PATH): not beside "
                                     "this command (" + folder + ") nor in " + FolderOf(installed));
}

std::unique_ptr<runner::Host> LoadPlugin(const Context &ctx, const PluginChoice &choice) {
    const std::string path = choice.path.empty() ? DefaultModulePath(ctx.argv0) : choice.path;
    try {
        return std::make_unique<runner::Host>(path);
    } catch (const runner::HostError &e) {
        throw CliError(kExitFailure, e.what());
    }
}

std::unique_ptr<runner::Host> StartPlugin(const Context &ctx, const PluginChoice &choice) {
    std::unique_ptr<runner::Host> host = LoadPlugin(ctx, choice);
    try {
        host->Start();
    } catch (const runner::HostError &e) {
        throw CliError(kExitFailure, e.what());
    }
    return host;
}

void PreloadPlugin(Context &ctx, int argc, char **argv) {
    // The verb is the first word that is not an option (the command itself
    // has no options that take a value).
    int verb = 1;
    while (verb < argc && argv[verb][0] == '-') ++verb;
    if (verb >= argc) return;
    const std::string name = argv[verb];
    // A verb that calls PreloadedHost must be named here, or it finds no host.
    if (name != "render" && name != "preset" && name != "demo") return;
    PluginChoice choice;
    // With several --plugin options the last one wins; an empty path means the default module.
    for (int i = verb + 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--") break;
        if (a == "--plugin" && i + 1 < argc) {
            choice.path = argv[++i];
        } else if (a.rfind("--plugin=", 0) == 0) {
            choice.path = a.substr(9);
        }
    }
    try {
        ctx.host = StartPlugin(ctx, choice);
    } catch (const CliError &e) {
        // Only the text is kept; PreloadedHost throws it again with the same exit code.
        ctx.host_error = e.what();
    }
}

std::string UnknownOptionHint(CLI::App &app, int argc, char **argv) {
    CLI::App *verb = &app;
    // Goes down to the innermost subcommand that the parse reached.
    for (;;) {
        const std::vector<CLI::App *> chosen = verb->get_subcommands();
        if (chosen.empty()) break;
        verb = chosen.front();
    }
    if (verb == &app) {
        // No verb recognised: the first word may be a mistyped one.
        std::vector<std::string> verbs;
        // With a filter argument, even an empty one, CLI11 lists the declared subcommands; without
        // one it lists those found in the parse.
        for (const CLI::App *sub : app.get_subcommands({})) verbs.push_back(sub->get_name());
        for (int i = 1; i < argc; ++i) {
            if (argv[i][0] == '-') continue;
            const std::string nearest = NearestName(argv[i], verbs);
            if (!nearest.empty()) {
                return "unknown command " + std::string(argv[i]) + " (did you mean " + nearest +
                       "?)";
            }
            // Only the first word can be the verb; later ones may be values. Without a close name
            // the options are tried below.
            break;
        }
    }
    std::vector<std::string> names;
    // The options of the enclosing commands count as known too.
    for (CLI::App *a = verb; a != nullptr; a = a->get_parent()) {
        for (const CLI::Option *opt : a->get_options()) {
            for (const std::string &n : opt->get_lnames()) names.push_back("--" + n);
        }
    }
    const std::set<std::string> known(names.begin(), names.end());
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") break;
        if (arg.size() < 3 || arg.compare(0, 2, "--") != 0) continue;
        // "--cell-sise=4" is looked up as "--cell-sise". Without "=", find gives npos and substr
        // keeps the whole argument.
        const std::string name = arg.substr(0, arg.find('='));
        if (known.count(name)) continue;
        const std::string nearest = NearestName(name, names);
        // An unknown option with no close name is passed over, so that a later one can still give
        // a hint.
        if (!nearest.empty()) return "unknown option " + name + " (did you mean " + nearest + "?)";
    }
    return "";
}

runner::Host &PreloadedHost(const Context &ctx) {
    if (!ctx.host) {
        throw CliError(kExitFailure,
                       ctx.host_error.empty() ? "the plug-in module is not loaded" : ctx.host_error);
    }
    return *ctx.host;
}

}  // namespace dwcli
