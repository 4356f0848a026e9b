// The command's side of the image-file module (ImageIOTable.h): the module
// is found beside the command or in the installed modules' folder, as the
// plug-in module is, opened on the first call that needs an image file, and
// every function of ImageIO.h is a call through its table. A missing or
// broken module fails those calls with one line naming it and the loader's
// reason (exit 1); everything that needs no image file works without it.

#include <cstring>
#include <mutex>

#include "dotweaver/system/CommandModules.h"
#include "dotweaver/system/Errors.h"
#include "image-module/ImageIOTable.h"

#ifndef DOTWEAVER_IMAGE_MODULE_FILE
#define DOTWEAVER_IMAGE_MODULE_FILE "dotweaver-images.so"
#endif

namespace dwcli {

namespace {

// The limits asked for so far, handed to the module when it opens.
std::mutex g_mu;
ImageLimits g_limits;
const ImageIOTable *g_table = nullptr;

struct Opened {
    const ImageIOTable *table = nullptr;
    std::string error;  // when table is null
};

Opened Open() {
    const ImageIOTable *table = nullptr;
    const std::string file = DOTWEAVER_IMAGE_MODULE_FILE;
    const OpenedModule m = OpenCommandModule(
        file, DOTWEAVER_IMAGE_IO_ENTRY, "the image-file module",
        "image files need the image-file module " + file + " (raw streams do not)",
        [&](void *entry) {
            table = reinterpret_cast<ImageIOEntry>(entry)();
            return table && std::strcmp(table->signature, DOTWEAVER_IMAGE_IO_SIGNATURE) == 0;
        });
    Opened o;
    if (m.ok) o.table = table;
    o.error = m.error;
    return o;
}

const ImageIOTable &Table() {
    static const Opened opened = [] {
        Opened o = Open();
        if (o.table) {
            std::lock_guard<std::mutex> lock(g_mu);
            o.table->SetImageLimits(g_limits);
            g_table = o.table;
        }
        return o;
    }();
    if (!opened.table) throw CliError(kExitFailure, opened.error);
    return *opened.table;
}

}  // namespace

// Opens the module: true, or CliError (exit 1) saying why it cannot be used.
bool FileImagesAvailable() {
    Table();
    return true;
}

void SetImageLimits(const ImageLimits &limits) {
    std::lock_guard<std::mutex> lock(g_mu);
    g_limits = limits;
    if (g_table) g_table->SetImageLimits(limits);
}

#define DOTWEAVER_IMAGE_IO_FORWARD(type, name, params, args) \
    type name params { return Table().name args; }
DOTWEAVER_IMAGE_IO_CALLS(DOTWEAVER_IMAGE_IO_FORWARD)
#undef DOTWEAVER_IMAGE_IO_FORWARD

}  // namespace dwcli
