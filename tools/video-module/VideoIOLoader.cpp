// The command's side of the video module (VideoIOTable.h): the module is
// found beside the command or in the installed modules' folder, as the
// image-file module is, opened on the first call that needs a video file,
// and every function of VideoIO.h is a call through its table. A missing or
// broken module fails those calls with one line naming it and the loader's
// reason (exit 1).

#include <cstring>

#include "dotweaver/system/Errors.h"
#include "dotweaver/system/Files.h"
#include "runner/Platform.h"
#include "video-module/VideoIOTable.h"

#ifndef DOTWEAVER_MODULE_DIR_FROM_COMMAND
#define DOTWEAVER_MODULE_DIR_FROM_COMMAND "."
#endif
#ifndef DOTWEAVER_VIDEO_MODULE_FILE
#define DOTWEAVER_VIDEO_MODULE_FILE "dotweaver-video.so"
#endif

namespace dwcli {

namespace {

struct Opened {
    const VideoIOTable *table = nullptr;
    std::string error;  // when table is null
};

Opened Open() {
    namespace platform = runner::platform;
    std::string dir = platform::ExecutableDir();
    if (dir.empty()) dir = ".";
    const std::string sep(1, platform::PathSeparator());
    const std::string file = DOTWEAVER_VIDEO_MODULE_FILE;
    const std::string beside = dir + sep + file;
    const std::string installed = dir + sep + DOTWEAVER_MODULE_DIR_FROM_COMMAND + sep + file;
    const std::string path = FileExists(beside) ? beside : FileExists(installed) ? installed : "";
    Opened o;
    if (path.empty()) {
        o.error = "video files need the video module " + file +
                  " (stills, sequences and raw streams do not): it is neither beside this "
                  "command (" + dir + ") nor in " + FolderOf(installed);
        return o;
    }
    std::string why;
    void *module = platform::OpenModule(path, &why);
    if (!module) {
        if (why.compare(0, path.size() + 2, path + ": ") == 0) why.erase(0, path.size() + 2);
        o.error = "cannot load the video module " + path + " (" + why + ")";
        return o;
    }
    const auto entry =
        reinterpret_cast<VideoIOEntry>(platform::FindSymbol(module, DOTWEAVER_VIDEO_IO_ENTRY));
    const VideoIOTable *table = entry ? entry() : nullptr;
    if (!table || std::strcmp(table->signature, DOTWEAVER_VIDEO_IO_SIGNATURE) != 0) {
        o.error = "cannot use the video module " + path +
                  " (it is not the one built with this command)";
        return o;  // left open: unloading code that may have started threads is unsafe
    }
    o.table = table;
    return o;
}

const VideoIOTable &Table() {
    static const Opened opened = Open();
    if (!opened.table) throw CliError(kExitFailure, opened.error);
    return *opened.table;
}

}  // namespace

bool VideoFilesAvailable() {
    Table();
    return true;
}

#define DOTWEAVER_VIDEO_IO_FORWARD(type, name, params, args) \
    type name params { return Table().name args; }
DOTWEAVER_VIDEO_IO_CALLS(DOTWEAVER_VIDEO_IO_FORWARD)
#undef DOTWEAVER_VIDEO_IO_FORWARD

}  // namespace dwcli
