// The command's side of the vector module (VectorTable.h): found beside the
// command or in the installed modules' folder, opened on the first vector
// file, every function of VectorIO.h a call through its table. A missing or
// broken module fails with one line naming it (exit 1).
#include <cstring>

#include "dotweaver/system/CommandModules.h"
#include "dotweaver/system/Errors.h"
#include "vector-module/VectorTable.h"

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
    const VectorTable *table = nullptr;
    const std::string file = DOTWEAVER_VECTOR_MODULE_FILE;
    const OpenedModule m = OpenCommandModule(
        file, DOTWEAVER_VECTOR_ENTRY, "the vector module",
        "SVG and PDF files need the vector module " + file, [&](void *entry) {
            table = reinterpret_cast<VectorEntry>(entry)();
            return table && std::strcmp(table->signature, DOTWEAVER_VECTOR_SIGNATURE) == 0;
        });
    Opened o;
    if (m.ok) o.table = table;
    o.error = m.error;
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
