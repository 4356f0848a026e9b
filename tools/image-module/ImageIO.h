// Image files, read and written through OpenImageIO.
//
// This header and the image-file code (the ImageIO*.cpp files that
// ImageIOSources.cmake lists, one for each concern, and their private
// headers) are the only places that know OpenImageIO; a build without it
// compiles ImageIONone.cpp instead, where every call fails with a clear
// message and FileImagesAvailable() is false (the command then still
// answers about, params, preset and raw streams).
//
// On Linux the image-file code is built into the image-file module, which
// the command opens on the first call of these functions (ImageIOTable.h: a
// function added or changed here gets its line there too); a missing or
// broken module fails them, FileImagesAvailable() included, with CliError
// (exit 1) naming it.
//
// Reading: the first subimage. Straight alpha is read exactly as stored;
// associated alpha (OpenEXR's, or a TIFF's that is marked so; or any
// file's with AlphaMode::kPremultiplied) is divided out (Alpha.h), unless
// AlphaMode::kStraight says to take the colour as stored. 1 channel is
// grey, 2 grey and alpha, 3 RGB, 4 or more RGB plus the file's alpha
// channel; a file without alpha reads as fully opaque. 8-bit files read as
// 8-bit samples, 16-bit as 16-bit, half as half (held as float), anything
// else as float. The pixels are the data window's; what the file holds
// beyond them (FileExtras) comes with them.
//
// Writing: RGBA, or RGB when the format cannot store alpha (JPEG, ...), with
// straight alpha, or associated alpha where the format defines it so
// (OpenEXR, unless AlphaMode::kStraight), in the sample type given (OpenImageIO converts when the
// format cannot store it, e.g. float to PNG), followed by the input's
// other channels where the format holds them. The file is written to a
// temporary file beside the output and renamed into place only once
// complete.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "dotweaver/pipeline/Alpha.h"
#include "dotweaver/system/Files.h"
#include "dotweaver/pipeline/Pixels.h"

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

// What a file holds beyond the RGBA pixels the effect renders: its data
// and display windows, its other channels (Z, AOVs) as stored, its
// compression and its metadata. Read with the pixels, carried with the
// frame and handed back to the writer of the frame rendered from them;
// opaque outside the image-file code (ImageIOCommon.h).
struct FileExtras;
using FileExtrasPtr = std::shared_ptr<const FileExtras>;

// Reads the whole image (the data window's pixels), and what it holds
// beyond them into *extras when given. Converted to the tone space when
// one is set (SetToneSpaces). CliError (exit 1) naming the file on failure.
Rgba ReadImage(const std::string &path, AlphaMode alpha = AlphaMode::kAuto,
               FileExtrasPtr *extras = nullptr);

// Usage check before any work: OpenImageIO can write a file with this
// name's extension. CliError (exit 2) naming the file otherwise.
void CheckImageOutputName(const std::string &path);

// How files are written.
struct WriteChoices {
    AlphaMode alpha = AlphaMode::kAuto;
    // --compression: an OpenImageIO compression name for the output's
    // format ("zip", "piz", "dwaa:45", "none", "zip:9", ...). Empty: the
    // input's when it is of the same format, else the format's default.
    std::string compression;
    // --quality 1..100 for lossy formats (JPEG, WebP, HEIF); -1: the
    // format's default.
    int quality = -1;
    // The factor the frame was scaled down by (--downsample): the windows
    // and the extra channels follow it.
    int downsample = 1;
    // --dpi: the resolution written in the file's tags (pixels per inch);
    // 0 writes none.
    double dpi = 0;
    // An ink plate: 0 writes the picture as it is; 1, 8 or 16 writes its red
    // channel alone as grey of that many bits (the picture's samples must
    // be 8-bit for 1 and 8, 16-bit for 16; 1 keeps only each sample's top
    // bit).
    int grey_bits = 0;
};

// Usage check before any work: the compression and quality (already in
// 1..100) suit the format of `path`. CliError (exit 2) naming the value otherwise.
void CheckWriteChoices(const std::string &path, const WriteChoices &choices);

// Writes through a temporary file and a rename; on failure nothing is left
// behind and an existing file at `path` is untouched. With `extras` (of the
// file the frame was rendered from) the output keeps what its format can
// hold of them: the other channels (each in its own type where the format
// allows, else only when they share the picture's), the windows (OpenEXR,
// DPX), the metadata (less another format's own attributes), the
// compression when the formats match. *lost, when given, says in one
// sentence what the format could not keep (empty when nothing). Converted
// back from the tone space when one is set. CliError (exit 1).
void WriteImage(const std::string &path, const Rgba &pixels,
                const WriteChoices &choices = WriteChoices(), const FileExtras *extras = nullptr,
                std::string *lost = nullptr);

// The same, but the finished file waits under its temporary name (complete
// and on the disk) until the caller commits it (TempFile::Commit); dropping
// it removes the file. CliError (exit 1).
std::unique_ptr<TempFile> WriteImageStaged(const std::string &path, const Rgba &pixels,
                                           const WriteChoices &choices = WriteChoices(),
                                           const FileExtras *extras = nullptr,
                                           std::string *lost = nullptr);

// Colour: the effect may see the pictures in a display space ("tone
// space") instead of the values as stored. Every picture read is then
// converted from the file space to the tone space, and every picture
// written back, by OpenImageIO's colour management: OpenColorIO with the
// config named (else $OCIO), or the built-in linear / sRGB / Rec709
// otherwise. An empty tone space (the default) converts nothing.
struct ToneSpaces {
    std::string tone;    // e.g. "sRGB"; empty: values as stored
    std::string file;    // empty: the config's scene_linear role, "linear" built in
    std::string config;  // an OpenColorIO config file; empty: $OCIO, else built in
};
// Checks the names against the colour config and sets the conversion for
// every later read and write. CliError (exit 2) naming the value.
void SetToneSpaces(const ToneSpaces &spaces);

}  // namespace dwcli
