#include "dotweaver/system/CommandModules.h"

#include "dotweaver/system/Files.h"
#include "runner/Platform.h"

#ifndef DOTWEAVER_MODULE_DIR_FROM_COMMAND
#define DOTWEAVER_MODULE_DIR_FROM_COMMAND "."
#endif

namespace dwcli {

namespace {

// The loader's reason without the path it starts with (the message names it).
std::string Reason(std::string why, const std::string &path) {
    if (why.compare(0, path.size() + 2, path + ": ") == 0) why.erase(0, path.size() + 2);
    return why;
}

}  // namespace

OpenedModule OpenCommandModule(const std::string &file, const char *entry_symbol,
                               const std::string &name, const std::string &missing,
                               const std::function<bool(void *entry)> &take) {
    namespace platform = runner::platform;
    std::string dir = platform::ExecutableDir();
    if (dir.empty()) dir = ".";
    const std::string sep(1, platform::PathSeparator());
    const std::string beside = dir + sep + file;
    const std::string installed = dir + sep + DOTWEAVER_MODULE_DIR_FROM_COMMAND + sep + file;
    const std::string path = FileExists(beside) ? beside : FileExists(installed) ? installed : "";
    OpenedModule o;
    if (path.empty()) {
        // What it means before the folders: a long path must not push it
        // past the end of a capped error line.
        o.error = missing + ": it is neither beside this command (" + dir + ") nor in " +
                  FolderOf(installed);
        return o;
    }
    std::string why;
    void *module = platform::OpenModule(path, &why);
    if (!module) {
        o.error = "cannot load " + name + " " + path + " (" + Reason(why, path) + ")";
        return o;
    }
    void *entry = platform::FindSymbol(module, entry_symbol);
    if (!entry || !take(entry)) {
        o.error = "cannot use " + name + " " + path + " (it is not the one built with this command)";
        return o;
    }
    o.ok = true;
    return o;
}

}  // namespace dwcli
