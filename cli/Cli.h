// Shared pieces of the dotweaver command: the verb registry, errors with their
// exit codes, and loading the plug-in through the simulated host.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include <CLI/CLI.hpp>

#include "simhost/SimHost.h"

namespace dwcli {

// Exit codes: 2 for usage errors, 1 for failures while running.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// A failure reported as one line on stderr with its exit code.
class CliError : public std::runtime_error {
public:
    CliError(int code, const std::string &message) : std::runtime_error(message), code_(code) {}
    int code() const { return code_; }

private:
    int code_;
};

// What every verb may need from the invocation.
struct Context {
    const char *argv0 = nullptr;
};

// The --plugin option shared by the verbs that load the module.
struct PluginChoice {
    std::string path;  // empty: the module built beside the executable
};
void AddPluginOption(CLI::App *verb, PluginChoice *choice);

// Loads the chosen module; CliError naming the path when that fails.
std::unique_ptr<simhost::Host> LoadPlugin(const Context &ctx, const PluginChoice &choice);

// Loads the module and runs global and parameter setup.
std::unique_ptr<simhost::Host> StartPlugin(const Context &ctx, const PluginChoice &choice);

// Each verb adds its subcommand to the app and sets its callback there.
void AddAboutVerb(CLI::App &app, const Context &ctx);
void AddParamsVerb(CLI::App &app, const Context &ctx);

}  // namespace dwcli
