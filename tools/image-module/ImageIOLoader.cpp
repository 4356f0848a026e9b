// The command's side of the image-file module (ImageIOTable.h): the module
// is found beside the command or in the installed modules' folder, as the
// plug-in module is, opened on the first call that needs an image file, and
// every function of ImageIO.h is a call through its table. A missing or
// broken module fails those calls with one line naming it and the loader's
// reason (exit 1); everything that needs no image file works without it.

#include <cstring>
#include <mutex>

#include "dotweaver/system/Errors.h"
#include "image-module/ImageIOTable.h"
#include "runner/Platform.h"

#ifndef DOTWEAVER_MODULE_DIR_FROM_COMMAND
#define DOTWEAVER_MODULE_DIR_FROM_COMMAND "."
#endif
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

// The loader's reason without the path it starts with (the message names it).
std::string Reason(std::string why, const std::string &path) {
    if (why.compare(0, path.size() + 2, path + ": ") == 0) why.erase(0, path.size() + 2);
    return why;
}

Opened Open() {
    namespace platform = runner::platform;
    std::string dir = platform::ExecutableDir();
    if (dir.empty()) dir = ".";
    const std::string sep(1, platform::PathSeparator());
    const std::string file = DOTWEAVER_IMAGE_MODULE_FILE;
    const std::string beside = dir + sep + file;
    const std::string installed = dir + sep + DOTWEAVER_MODULE_DIR_FROM_COMMAND + sep + file;
    const std::string path = FileExists(beside) ? beside : FileExists(installed) ? installed : "";
    Opened o;
    if (path.empty()) {
        // What it means before the folders: a long path must not push it
        // past the end of a capped error line.
        o.error = "image files need the image-file module " + file +
                  " (raw streams do not): it is neither beside this command (" + dir +
                  ") nor in " + FolderOf(installed);
        return o;
    }
    std::string why;
    void *module = platform::OpenModule(path, &why);
    if (!module) {
        o.error = "cannot load the image-file module " + path + " (" + Reason(why, path) + ")";
        return o;
    }
    const auto entry =
        reinterpret_cast<ImageIOEntry>(platform::FindSymbol(module, DOTWEAVER_IMAGE_IO_ENTRY));
    const ImageIOTable *table = entry ? entry() : nullptr;
    if (!table || std::strcmp(table->signature, DOTWEAVER_IMAGE_IO_SIGNATURE) != 0) {
        o.error = "cannot use the image-file module " + path +
                  " (it is not the one built with this command)";
        return o;  // left open: unloading code that may have started threads is unsafe
    }
    o.table = table;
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
