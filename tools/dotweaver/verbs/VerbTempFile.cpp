// dotweaver temp-file PATH: creates an empty file under a fresh temporary
// name beside PATH, of the same form as the command's own temporaries
// (Files.h), and prints its name. For scripts that write an output beside
// the command's (the farm's video encode): they lock the file (flock) for
// as long as they write it and rename it over PATH once it is complete.

#include <iostream>
#include <memory>
#include <string>

#include "dotweaver/system/Files.h"
#include "dotweaver/verbs/Cli.h"

namespace dwcli {

void AddTempFileVerb(CLI::App &app, const Context &) {
    CLI::App *verb = app.add_subcommand(
        "temp-file",
        "For scripts: create an empty file under a fresh temporary name beside PATH (the "
        "command's own naming: hidden, marked, with the machine's name and a random token) "
        "and print its name");
    auto path = std::make_shared<std::string>();
    verb->add_option("PATH", *path, "The final name the file will be renamed to")->required();
    verb->callback([path] { std::cout << CreateTemporaryBeside(*path) << '\n'; });
}

}  // namespace dwcli
