// The command's side of the video module (VideoIOTable.h): the module is
// found beside the command or in the installed modules' folder, as the
// image-file module is, opened on the first call that needs a video file,
// and every function of VideoIO.h is a call through its table. A missing or
// broken module fails those calls with one line naming it and the loader's
// reason (exit 1).

#include <cstring>

#include "dotweaver/system/CommandModules.h"
#include "dotweaver/system/Errors.h"
#include "video-module/VideoIOTable.h"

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
    const VideoIOTable *table = nullptr;
    const std::string file = DOTWEAVER_VIDEO_MODULE_FILE;
    const OpenedModule m = OpenCommandModule(
        file, DOTWEAVER_VIDEO_IO_ENTRY, "the video module",
        "video files need the video module " + file +
            " (stills, sequences and raw streams do not)",
        [&](void *entry) {
            table = reinterpret_cast<VideoIOEntry>(entry)();
            return table && std::strcmp(table->signature, DOTWEAVER_VIDEO_IO_SIGNATURE) == 0;
        });
    Opened o;
    if (m.ok) o.table = table;
    o.error = m.error;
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
