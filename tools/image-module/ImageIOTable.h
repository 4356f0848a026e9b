// The image-file functions of ImageIO.h as the image-file module hands them
// to the command: one table of function pointers, filled in the module
// (ImageIOModule.cpp) and called through by the command's definitions of
// the same functions (ImageIOLoader.cpp), which open the module on first
// use. The module holds the image-file code (ImageIOSources.cmake) and the
// image library; the command itself links neither, so that it starts
// without loading them.
//
// DOTWEAVER_IMAGE_IO_CALLS lists every function the module serves, as
//   X(return type, name, (parameters), (arguments))
// with the parameters exactly as ImageIO.h declares them, default arguments
// left out. Adding or changing a function of ImageIO.h means changing its
// line here, nothing else: the table's member, the module's entry and the
// command's forwarding definition all come from the line, and a line that
// no longer matches the header fails to compile (the module takes the
// function's address as the member's type) or to link (the header's
// function is left undefined in the command). A return type holding a
// comma needs an alias first.
//
// SetImageLimits and FileImagesAvailable are the command's own in the
// loader: limits are kept until the module is opened, and asking whether
// image files are available opens it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "image-module/ImageIO.h"

#define DOTWEAVER_IMAGE_IO_CALLS(X)                                                          \
    X(ImageHeader, ReadImageHeader, (const std::string &path), (path))                       \
    X(Rgba, ReadImage, (const std::string &path, AlphaMode alpha, FileExtrasPtr *extras),    \
      (path, alpha, extras))                                                                 \
    X(void, CheckImageOutputName, (const std::string &path), (path))                         \
    X(void, CheckWriteChoices, (const std::string &path, const WriteChoices &choices),       \
      (path, choices))                                                                       \
    X(void, WriteImage,                                                                      \
      (const std::string &path, const Rgba &pixels, const WriteChoices &choices,             \
       const FileExtras *extras, std::string *lost),                                         \
      (path, pixels, choices, extras, lost))                                                 \
    X(std::unique_ptr<TempFile>, WriteImageStaged,                                           \
      (const std::string &path, const Rgba &pixels, const WriteChoices &choices,             \
       const FileExtras *extras, std::string *lost),                                         \
      (path, pixels, choices, extras, lost))                                                 \
    X(void, SetToneSpaces, (const ToneSpaces &spaces), (spaces))

namespace dwcli {

struct ImageIOTable {
    // The list above as text, compared by the command with its own: a
    // module from another build is refused instead of called wrongly.
    const char *signature;
    void (*SetImageLimits)(const ImageLimits &limits);
#define DOTWEAVER_IMAGE_IO_MEMBER(type, name, params, args) type(*name) params;
    DOTWEAVER_IMAGE_IO_CALLS(DOTWEAVER_IMAGE_IO_MEMBER)
#undef DOTWEAVER_IMAGE_IO_MEMBER
};

#define DOTWEAVER_IMAGE_IO_TEXT(type, name, params, args) #type " " #name #params ";"
#define DOTWEAVER_IMAGE_IO_SIGNATURE DOTWEAVER_IMAGE_IO_CALLS(DOTWEAVER_IMAGE_IO_TEXT)

// The module's one exported function, by this name: its table (static, for
// the life of the process).
#define DOTWEAVER_IMAGE_IO_ENTRY "DotweaverImageIO"
using ImageIOEntry = const ImageIOTable *(*)();

}  // namespace dwcli
