// The largest picture read (ImageIO.h, SetImageLimits), held against a
// file's header before any pixel is decoded.
#pragma once

#include <cstdint>
#include <string>

namespace dwcli {

// Refuses a picture whose header claims more than the limits allow.
void CheckSize(const std::string &path, int64_t w, int64_t h, int64_t channels);

// The library's own header checks, at the same limits (some of its readers
// refuse a larger picture before they set up to read it).
void ApplyLibraryLimits();

// A PNG states its size in its first chunk: refuse an absurd one before the
// decoder sets out to read it.
void CheckPngHeader(const std::string &path);

// An OpenEXR header is a list of attributes, each with a name, a type and
// the size of its value. The library reads a value of a fixed-size type
// (box2i, float, ...) by its type, whatever size is stated; a channel list
// up to its empty name, a list of strings string by string; and others
// (strings, previews, types it does not know) by reserving the bytes they
// claim first. Walks the headers as the library will, and refuses a file
// whose header claims more bytes than the file holds, whose data window is
// beyond the limits, or whose names do not end, before the library sets
// out to read it.
void CheckExrHeader(const std::string &path);

}  // namespace dwcli
