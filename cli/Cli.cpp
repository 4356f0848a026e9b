/*
 * Turns the --plugin choice into a simulated host, loaded or also started, and rethrows
 * simhost::HostError as CliError with exit code 1, so callers meet one error type.
 */
#include "Cli.h"

namespace dwcli {

void AddPluginOption(CLI::App *verb, PluginChoice *choice) {
    // CLI11 keeps a reference to choice->path and fills it during parsing, so *choice must outlive
    // the parse.
    verb->add_option("--plugin", choice->path,
                     "Plug-in module to load (default: the one built beside this command)");
}

std::unique_ptr<simhost::Host> LoadPlugin(const Context &ctx, const PluginChoice &choice) {
    std::string path =
        choice.path.empty() ? simhost::ModuleBesideExecutable(ctx.argv0) : choice.path;
    try {
        return std::make_unique<simhost::Host>(path);
    } catch (const simhost::HostError &e) {
        throw CliError(kExitFailure, e.what());
    }
}

std::unique_ptr<simhost::Host> StartPlugin(const Context &ctx, const PluginChoice &choice) {
    std::unique_ptr<simhost::Host> host = LoadPlugin(ctx, choice);
    try {
        host->Start();
    } catch (const simhost::HostError &e) {
        throw CliError(kExitFailure, e.what());
    }
    return host;
}

}  // namespace dwcli
