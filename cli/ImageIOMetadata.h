// A file's attributes (metadata), carried from the file read into the
// file written from it.
#pragma once

#include <string>

namespace dwcli {

// The format a "format:name" attribute belongs to ("openexr", "tiff", ...),
// or empty when its prefix names no image format ("Exif:", "smpte:", ...).
std::string AttributeFormat(const std::string &name);

// Whether a file's attribute still holds for the picture written from it:
// not the library's own notes (oiio:*), nor what describes the stored
// layout (compression, which the writer decides, line order, chunks,
// strips, planes, MIP-maps, thumbnails), nor the program that wrote it.
bool CarriedOnRead(const std::string &name);

}  // namespace dwcli
