// What the files of the image-file code share (ImageIO.h is the command's
// API; these files are the only places that know OpenImageIO): the record
// of what a file holds beyond its pixels, and the one-line error naming a
// file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <OpenImageIO/imageio.h>

#include "dotweaver/system/Errors.h"
#include "image-module/ImageIO.h"
#include "dotweaver/pipeline/Pixels.h"

namespace dwcli {

namespace oiio = OIIO;

struct FileExtras {
    std::string format;  // the reader's format name
    // The data window (the pixels read) and the display window.
    int x = 0, y = 0, width = 0, height = 0;
    int full_x = 0, full_y = 0, full_width = 0, full_height = 0;
    // The other channels, as stored: their names and types, and their
    // samples, packed pixel by pixel in the file's own types.
    std::vector<std::string> names;
    std::vector<oiio::TypeDesc> types;
    size_t pixel_bytes = 0;  // of the other channels of one pixel
    std::vector<unsigned char, UninitAllocator<unsigned char>> samples;
    std::string compression;  // the file's, with its level where it has one ("dwaa:45")
    oiio::ParamValueList metadata;  // what still holds of the file's attributes
};

// OpenImageIO's messages may span lines; the command reports one line.
std::string OneLine(std::string text);

// CliError (exit 1) "path: why".
CliError FileError(const std::string &path, const std::string &why);

// "WxH".
std::string SizeText(int64_t w, int64_t h);

}  // namespace dwcli
