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

// An OpenEXR header is a list of attributes, each with the size of its
// value; the reader allocates what an attribute claims before it reads it.
// Refuse a header whose attributes claim more bytes than the file holds
// (a preview image states its own size as well).
void CheckExrHeader(const std::string &path);

}  // namespace dwcli
