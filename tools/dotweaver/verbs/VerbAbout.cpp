// dotweaver about: the plug-in's About text as the host shows it.

#include <iostream>

#include "dotweaver/verbs/Cli.h"

namespace dwcli {

void AddAboutVerb(CLI::App &app, const Context &ctx) {
    CLI::App *verb = app.add_subcommand("about", "Print the plug-in's About text");
    auto choice = std::make_shared<PluginChoice>();
    AddPluginOption(verb, choice.get());
    verb->callback([&ctx, choice] {
        std::unique_ptr<runner::Host> host = LoadPlugin(ctx, *choice);
        std::string text;
        try {
            // As a host does: global setup first, then About.
            runner::CommandResult setup = host->GlobalSetup();
            if (setup.err) {
                throw runner::HostError("plug-in '" + host->module_path() +
                                         "' failed global setup with error " +
                                         std::to_string(setup.err));
            }
            text = host->AboutText();
        } catch (const runner::HostError &e) {
            throw CliError(kExitFailure, e.what());
        }
        std::cout << text << '\n';
    });
}

}  // namespace dwcli
