// The compressions an output may be written with: --compression and
// --quality checked against its format (ImageIO.h, CheckWriteChoices), the
// input's compression carried, each format's default.
#pragma once

#include <string>

#include "image-module/ImageIOCommon.h"

namespace dwcli {

// The compression of a file read, as --compression names it, with its
// level where the file states one ("dwaa:45"); lower case.
std::string CompressionOf(const oiio::ImageSpec &spec);

// Puts the compression of an output of `format` named `path` into its
// header: --compression, else the input's when it is of the same format,
// else the format's default; and --quality.
void ChooseCompression(const std::string &format, const std::string &path,
                       const WriteChoices &choices, const FileExtras *extras,
                       oiio::ImageSpec &spec);

}  // namespace dwcli
