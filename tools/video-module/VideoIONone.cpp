// Video files in a build without FFmpeg's libraries: naming one is a clear
// error; everything else works.

#include "dotweaver/system/Errors.h"
#include "video-module/VideoIO.h"

namespace dwcli {

bool VideoFilesAvailable() {
    throw CliError(kExitFailure,
                   "this dotweaver was built without FFmpeg's libraries: video files cannot be "
                   "read or written (raw frames on standard input and output still can)");
}

VideoRun OpenVideo(const std::string &, const std::string &, const VideoChoices &) {
    VideoFilesAvailable();
    return VideoRun();
}

}  // namespace dwcli
