// What the files of the image-file code share (see ImageIOCommon.h).

#include "image-module/ImageIOCommon.h"

namespace dwcli {

std::string OneLine(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    for (char &c : text) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    return text.empty() ? std::string("unknown error") : text;
}

CliError FileError(const std::string &path, const std::string &why) {
    return CliError(kExitFailure, path + ": " + why);
}

std::string SizeText(int64_t w, int64_t h) { return std::to_string(w) + "x" + std::to_string(h); }

// This build reads and writes image files.
bool FileImagesAvailable() { return true; }

}  // namespace dwcli
