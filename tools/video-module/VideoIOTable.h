// The video functions of VideoIO.h as the video module hands them to the
// command, the way the image-file module does (image-module/ImageIOTable.h):
// one table of function pointers, filled in the module (VideoIOModule.cpp)
// and called through by the command's definitions of the same functions
// (VideoIOLoader.cpp), which open the module on first use.
//
// DOTWEAVER_VIDEO_IO_CALLS lists every function the module serves, as
//   X(return type, name, (parameters), (arguments))
// with the parameters exactly as VideoIO.h declares them.
#pragma once

#include <string>

#include "video-module/VideoIO.h"

#define DOTWEAVER_VIDEO_IO_CALLS(X)                                                  \
    X(VideoRun, OpenVideo,                                                           \
      (const std::string &in, const std::string &out, const VideoChoices &choices), \
      (in, out, choices))

namespace dwcli {

struct VideoIOTable {
    // The list above as text, compared by the command with its own.
    const char *signature;
#define DOTWEAVER_VIDEO_IO_MEMBER(type, name, params, args) type(*name) params;
    DOTWEAVER_VIDEO_IO_CALLS(DOTWEAVER_VIDEO_IO_MEMBER)
#undef DOTWEAVER_VIDEO_IO_MEMBER
};

#define DOTWEAVER_VIDEO_IO_TEXT(type, name, params, args) #type " " #name #params ";"
#define DOTWEAVER_VIDEO_IO_SIGNATURE DOTWEAVER_VIDEO_IO_CALLS(DOTWEAVER_VIDEO_IO_TEXT)

// The module's one exported function, by this name: its table.
#define DOTWEAVER_VIDEO_IO_ENTRY "DotweaverVideoIO"
using VideoIOEntry = const VideoIOTable *(*)();

}  // namespace dwcli
