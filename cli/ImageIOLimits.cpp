// The largest picture read, and the header checks that hold a file to it
// (see ImageIOLimits.h).

#include "ImageIOLimits.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "ImageIOCommon.h"

namespace dwcli {

namespace {

// Process-wide, holding the struct's defaults until SetImageLimits replaces them; g_limits_mu
// guards every access.
ImageLimits g_limits;
std::mutex g_limits_mu;

// Returns a copy, so a caller tests one consistent set of limits even if SetImageLimits runs
// meanwhile.
ImageLimits Limits() {
    std::lock_guard<std::mutex> lock(g_limits_mu);
    return g_limits;
}

}  // namespace

void SetImageLimits(const ImageLimits &limits) {
    std::lock_guard<std::mutex> lock(g_limits_mu);
    g_limits = limits;
}

// The sides are tested before the product: at the default limits w * h is then at most 2^30. 32768
// x 16384 is exactly 2^29 pixels and passes, while 32768 x 32768 passes the side test and fails on
// pixels. Too many channels gets its own message, since the options named in the other one do not
// raise that limit.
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
    // The attribute is an int, hence the clamp. The defaults give 2^29 * 64 * 4 bytes, which is
    // 131072 MB; the floor of 1 keeps a very small limit from rounding down to 0.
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
    // Width and height sit at offsets 16 and 20, after the signature, the chunk length and the
    // chunk name. A short file or another format returns quietly and is left to the reader.
    if (n < sizeof b || std::memcmp(b, kSignature, 8) != 0 || std::memcmp(b + 12, "IHDR", 4) != 0) {
        return;
    }
    // Big-endian; each byte is widened before its shift, so a top byte of 0x80 or more cannot turn
    // the result negative. 00 00 10 00 gives 4096.
    auto be32 = [&](int at) {
        return (int64_t(b[at]) << 24) | (int64_t(b[at + 1]) << 16) | (int64_t(b[at + 2]) << 8) |
               int64_t(b[at + 3]);
    };
    CheckSize(path, be32(16), be32(20), 4);
}

// Walks the attributes as name, type, 4-byte size, value, and skips over the values. It throws
// only when a claimed size cannot fit; a file that ends early or is not OpenEXR returns without a
// verdict.
void CheckExrHeader(const std::string &path) {
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return;  // the reader reports it
    // Closes the file on every way out, the throws included.
    struct Closer {
        std::FILE *f;
        ~Closer() { std::fclose(f); }
    } closer{f};
    unsigned char b[8];
    if (std::fread(b, 1, 8, f) != 8 || std::memcmp(b, "\x76\x2f\x31\x01", 4) != 0) return;
    if (std::fseek(f, 0, SEEK_END) != 0) return;
    const long size = std::ftell(f);
    if (size < 8 || std::fseek(f, 8, SEEK_SET) != 0) return;
    // Byte 5 is the second byte of the little-endian version field, so this is bit 12, the
    // multi-part flag.
    const bool multipart = (b[5] & 0x10) != 0;
    // A name or a type: up to 255 characters and a zero; empty at the end
    // of a header. False at the end of the file.
    auto word = [&](std::string *w) {
        w->clear();
        for (int c; (c = std::fgetc(f)) != EOF;) {
            if (c == 0) return true;
            if (w->size() == 255) return false;
            w->push_back(static_cast<char>(c));
        }
        return false;
    };
    auto le32 = [&](uint32_t *v) {
        unsigned char x[4];
        if (std::fread(x, 1, 4, f) != 4) return false;
        *v = uint32_t(x[0]) | uint32_t(x[1]) << 8 | uint32_t(x[2]) << 16 | uint32_t(x[3]) << 24;
        return true;
    };
    auto damaged = [&](const char *what, uint64_t claimed) {
        return FileError(path, std::string("damaged image (its header claims ") + what + " of " +
                                   std::to_string(claimed) + " bytes in a file of " +
                                   std::to_string(size) + " bytes)");
    };
    std::string name, type;
    while (word(&name)) {
        if (name.empty()) {
            // The end of a header; in a multi-part file another follows
            // unless the next byte ends the list.
            if (!multipart) return;
            const int c = std::fgetc(f);
            if (c == EOF || c == 0) return;
            std::ungetc(c, f);
            continue;
        }
        uint32_t bytes;
        if (!word(&type) || !le32(&bytes)) return;
        const long at = std::ftell(f);
        // Compares with what is left after the size field: at offset 400 of a 1000-byte file, 600
        // bytes pass and 601 are refused.
        if (at < 0 || bytes > static_cast<uint64_t>(size - at)) throw damaged("an attribute", bytes);
        if (type == "preview") {
            uint32_t w, h;
            if (!le32(&w) || !le32(&h)) return;
            // Two 4-byte dimensions, then 4 bytes a pixel: 100 x 100 claims 40008 bytes.
            const uint64_t claimed = 8 + uint64_t(w) * h * 4;
            if (claimed > bytes) throw damaged("a preview", claimed);
        }
        // Seeks from the start of the value, so the 8 bytes a preview has already consumed are not
        // counted twice.
        if (std::fseek(f, at + static_cast<long>(bytes), SEEK_SET) != 0) return;
    }
}

}  // namespace dwcli
