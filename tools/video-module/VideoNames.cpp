// Which names are video files: the command's own answer, by extension, so
// that a still or a sequence never opens the video module.

#include <algorithm>
#include <cctype>

#include "video-module/VideoIO.h"

namespace dwcli {

bool IsVideoName(const std::string &path) {
    static const char *const kExtensions[] = {"mov", "mp4", "m4v", "mkv", "webm", "avi",
                                              "mxf", "mts", "m2ts", "ts", "mpg", "mpeg",
                                              "ogv", "flv", "wmv", "3gp"};
    const size_t slash = path.find_last_of("/\\");
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
    std::string ext = path.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return std::find(std::begin(kExtensions), std::end(kExtensions), ext) != std::end(kExtensions);
}

}  // namespace dwcli
