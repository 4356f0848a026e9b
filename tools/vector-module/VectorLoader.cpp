// The command's side of the vector module (VectorTable.h): found beside the
// command or in the installed modules' folder, opened on the first vector
// file, every function of VectorIO.h a call through its table. A missing or
// broken module fails with one line naming it (exit 1).
#include <cstring>

#include "dotweaver/system/Files.h"
#include "dotweaver/verbs/Cli.h"
#include "runner/Platform.h"
#include "vector-module/VectorTable.h"

#ifndef DOTWEAVER_MODULE_DIR_FROM_COMMAND
#define DOTWEAVER_MODULE_DIR_FROM_COMMAND "."
#endif
#ifndef DOTWEAVER_VECTOR_MODULE_FILE
#define DOTWEAVER_VECTOR_MODULE_FILE "dotweaver-vector.so"
#endif

namespace dwcli {

namespace {

struct Opened {
    const VectorTable *table = nullptr;
    std::string error;
};

Opened Open() {
    namespace platform = runner::platform;
    std::string dir = platform::ExecutableDir();
    if (dir.empty()) dir = ".";
    const std::string sep(1, platform::PathSeparator());
    const std::string file = DOTWEAVER_VECTOR_MODULE_FILE;
    const std::string beside = dir + sep + file;
    const std::string installed = dir + sep + DOTWEAVER_MODULE_DIR_FROM_COMMAND + sep + file;
    const std::string path = FileExists(beside) ? beside : FileExists(installed) ? installed : "";
    Opened o;
    if (path.empty()) {
        o.error = "SVG and PDF files need the vector module " + file +
                  ": it is neither beside this command (" + dir + ") nor in " +
                  FolderOf(installed);
        return o;
    }
    std::string why;
    void *module = platform::OpenModule(path, &why);
    if (!module) {
        o.error = "cannot load the vector module " + path + " (" + why + ")";
        return o;
    }
    const auto entry =
        reinterpret_cast<VectorEntry>(platform::FindSymbol(module, DOTWEAVER_VECTOR_ENTRY));
    const VectorTable *table = entry ? entry() : nullptr;
    if (!table || std::strcmp(table->signature, DOTWEAVER_VECTOR_SIGNATURE) != 0) {
        o.error = "cannot use the vector module " + path +
                  " (it is not the one built with this command)";
        return o;
    }
    o.table = table;
    return o;
}

const VectorTable &Table() {
    static const Opened opened = Open();
    if (!opened.table) throw CliError(kExitFailure, opened.error);
    return *opened.table;
}

}  // namespace

#define DOTWEAVER_VECTOR_FORWARD(type, name, params, args) \
    type name params { return Table().name args; }
DOTWEAVER_VECTOR_CALLS(DOTWEAVER_VECTOR_FORWARD)
#undef DOTWEAVER_VECTOR_FORWARD

}  // namespace dwcli
