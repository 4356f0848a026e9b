// Image files, read and written through OpenImageIO.
//
// This header and ImageIO.cpp are the only places that know OpenImageIO; a
// build without it compiles ImageIONone.cpp instead, where every call fails
// with a clear message and FileImagesAvailable() is false (the command then
// still answers about, params, preset and raw streams).
//
// On Linux ImageIO.cpp is built into the image-file module, which the
// command opens on the first call of these functions (ImageIOTable.h: a
// function added or changed here gets its line there too); a missing or
// broken module fails them, FileImagesAvailable() included, with CliError
// (exit 1) naming it.
//
// Reading: the first subimage, no colour conversion. Straight alpha is
// read exactly as stored; associated alpha (OpenEXR's, or a TIFF's that is
// marked so; or any file's with AlphaMode::kPremultiplied) is divided out
// (Alpha.h), unless AlphaMode::kStraight says to take the colour as stored. 1 channel is grey, 2 grey and alpha, 3 RGB,
// 4 or more RGB plus the file's alpha channel; a file without alpha reads
// as fully opaque. 8-bit files read as 8-bit samples, 16-bit as 16-bit,
// half as half (held as float), anything else as float.
//
// Writing: RGBA, or RGB when the format cannot store alpha (JPEG, ...), with
// straight alpha, or associated alpha where the format defines it so
// (OpenEXR, unless AlphaMode::kStraight), in the sample type given (OpenImageIO converts when the
// format cannot store it, e.g. float to PNG). The file is written to a
// temporary file beside the output and renamed into place only once
// complete.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Alpha.h"
#include "Files.h"
#include "Pixels.h"

namespace dwcli {

bool FileImagesAvailable();

// The largest picture read, decided from the header before any pixel is
// read (and passed on to the image library's own header checks). The
// default holds the largest frames hosts render: 32768 pixels a side and
// 2^29 pixels (8 GB as float RGBA).
struct ImageLimits {
    int64_t max_side = 32768;
    int64_t max_pixels = int64_t(1) << 29;
    int max_channels = 64;
};
void SetImageLimits(const ImageLimits &limits);

struct ImageHeader {
    int width = 0;
    int height = 0;
    Sample sample = Sample::k8;
};

// Reads only the header. CliError (exit 1) naming the file on failure.
ImageHeader ReadImageHeader(const std::string &path);

// Reads the whole image. CliError (exit 1) naming the file on failure.
Rgba ReadImage(const std::string &path, AlphaMode alpha = AlphaMode::kAuto);

// Usage check before any work: OpenImageIO can write a file with this
// name's extension. CliError (exit 2) naming the file otherwise.
void CheckImageOutputName(const std::string &path);

// Writes through a temporary file and a rename; on failure nothing is left
// behind and an existing file at `path` is untouched. CliError (exit 1).
void WriteImage(const std::string &path, const Rgba &pixels, AlphaMode alpha = AlphaMode::kAuto);

// The same, but the finished file waits under its temporary name (complete
// and on the disk) until the caller commits it (TempFile::Commit); dropping
// it removes the file. CliError (exit 1).
std::unique_ptr<TempFile> WriteImageStaged(const std::string &path, const Rgba &pixels,
                                           AlphaMode alpha = AlphaMode::kAuto);

}  // namespace dwcli
