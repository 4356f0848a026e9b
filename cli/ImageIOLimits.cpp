// The largest picture read, and the header checks that hold a file to it
// (see ImageIOLimits.h).

#include "ImageIOLimits.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "ImageIOCommon.h"

namespace dwcli {

namespace {

ImageLimits g_limits;
std::mutex g_limits_mu;

ImageLimits Limits() {
    std::lock_guard<std::mutex> lock(g_limits_mu);
    return g_limits;
}

}  // namespace

void SetImageLimits(const ImageLimits &limits) {
    std::lock_guard<std::mutex> lock(g_limits_mu);
    g_limits = limits;
}

void CheckSize(const std::string &path, int64_t w, int64_t h, int64_t channels) {
    const ImageLimits lim = Limits();
    std::string over;
    if (w > lim.max_side || h > lim.max_side) {
        over = "more than " + std::to_string(lim.max_side) + " pixels a side";
    } else if (w * h > lim.max_pixels) {
        over = "more than " + std::to_string(lim.max_pixels) + " pixels";
    } else if (channels > lim.max_channels) {
        throw FileError(path, "too many channels (" + std::to_string(channels) + ", more than " +
                                  std::to_string(lim.max_channels) + ")");
    }
    if (!over.empty()) {
        throw FileError(path, "the image is too large (" + SizeText(w, h) + ", " + over +
                                  "; --max-side and --max-pixels raise the limits)");
    }
}

void ApplyLibraryLimits() {
    const ImageLimits lim = Limits();
    // Decoded bytes at most: every channel as float.
    const int64_t mb = std::max<int64_t>(
        1, (lim.max_pixels * std::max<int64_t>(4, lim.max_channels) * 4) >> 20);
    oiio::attribute("limits:imagesize_MB", static_cast<int>(std::min<int64_t>(mb, INT32_MAX)));
    oiio::attribute("limits:channels", lim.max_channels);
}

void CheckPngHeader(const std::string &path) {
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return;  // the reader reports it
    unsigned char b[24];
    const size_t n = std::fread(b, 1, sizeof b, f);
    std::fclose(f);
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (n < sizeof b || std::memcmp(b, kSignature, 8) != 0 || std::memcmp(b + 12, "IHDR", 4) != 0) {
        return;
    }
    auto be32 = [&](int at) {
        return (int64_t(b[at]) << 24) | (int64_t(b[at + 1]) << 16) | (int64_t(b[at + 2]) << 8) |
               int64_t(b[at + 3]);
    };
    CheckSize(path, be32(16), be32(20), 4);
}

}  // namespace dwcli
