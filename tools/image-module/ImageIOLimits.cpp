// The largest picture read, and the header checks that hold a file to it
// (see ImageIOLimits.h).

#include "image-module/ImageIOLimits.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>

#include "image-module/ImageIOCommon.h"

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
    // The chunks before the pixels: the reader reserves what each claims
    // before it reads it (a text chunk of 1.6 GB in a file of 100 bytes).
    f = std::fopen(path.c_str(), "rb");
    if (!f) return;
    struct Closer {
        std::FILE *f;
        ~Closer() { std::fclose(f); }
    } closer{f};
    if (std::fseek(f, 0, SEEK_END) != 0) return;
    const long size = std::ftell(f);
    long at = 8;
    unsigned char c[8];
    while (at + 8 <= size && std::fseek(f, at, SEEK_SET) == 0 && std::fread(c, 1, 8, f) == 8) {
        const uint64_t length = (uint64_t(c[0]) << 24) | (uint64_t(c[1]) << 16) |
                                (uint64_t(c[2]) << 8) | uint64_t(c[3]);
        if (std::memcmp(c + 4, "IDAT", 4) == 0 || std::memcmp(c + 4, "IEND", 4) == 0) return;
        if (length + 12 > static_cast<uint64_t>(size - at)) {
            throw FileError(path, "damaged image (a chunk claims " + std::to_string(length) +
                                      " bytes in a file of " + std::to_string(size) + " bytes)");
        }
        at += static_cast<long>(length) + 12;
    }
}

void CheckExrHeader(const std::string &path) {
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return;  // the reader reports it
    struct Closer {
        std::FILE *f;
        ~Closer() { std::fclose(f); }
    } closer{f};
    unsigned char b[8];
    if (std::fread(b, 1, 8, f) != 8 || std::memcmp(b, "\x76\x2f\x31\x01", 4) != 0) return;
    if (std::fseek(f, 0, SEEK_END) != 0) return;
    const long size = std::ftell(f);
    if (size < 8 || std::fseek(f, 8, SEEK_SET) != 0) return;
    const bool multipart = (b[5] & 0x10) != 0;
    const size_t longest_name = (b[5] & 0x04) != 0 ? 255 : 31;
    auto damaged = [&](const std::string &why) {
        return FileError(path, "damaged image (" + why + ")");
    };
    // A name: up to `longest` characters and a zero (empty at the end of a
    // list). False at the end of the file.
    auto word = [&](std::string *w, size_t longest) {
        w->clear();
        for (int c; (c = std::fgetc(f)) != EOF;) {
            if (c == 0) return true;
            if (w->size() == longest) throw damaged("a name in its header does not end");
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
    // Bytes the file holds from here on.
    auto left = [&]() -> uint64_t {
        const long at = std::ftell(f);
        return at < 0 || at > size ? 0 : static_cast<uint64_t>(size - at);
    };
    auto claims = [&](const char *what, uint64_t bytes) {
        if (bytes > left()) {
            throw damaged(std::string("its header claims ") + what + " of " +
                          std::to_string(bytes) + " bytes in a file of " + std::to_string(size) +
                          " bytes");
        }
    };
    auto skip = [&](uint64_t bytes) {
        return std::fseek(f, static_cast<long>(bytes), SEEK_CUR) == 0;
    };
    static const std::pair<const char *, int> kFixed[] = {
        {"box2i", 16},   {"box2f", 16},    {"chromaticities", 32}, {"compression", 1},
        {"double", 8},   {"envmap", 1},    {"float", 4},           {"int", 4},
        {"keycode", 28}, {"lineOrder", 1}, {"m33f", 36},           {"m33d", 72},
        {"m44f", 64},    {"m44d", 128},    {"rational", 8},        {"tiledesc", 9},
        {"timecode", 8}, {"v2i", 8},       {"v2f", 8},             {"v2d", 16},
        {"v3i", 12},     {"v3f", 12},      {"v3d", 24},            {"deepImageState", 1}};
    std::string name, type;
    while (word(&name, longest_name)) {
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
        if (!word(&type, longest_name) || !le32(&bytes)) return;
        int fixed = -1;
        for (const auto &k : kFixed) {
            if (type == k.first) fixed = k.second;
        }
        if (fixed >= 0) {
            if (name == "dataWindow" && type == "box2i") {
                uint32_t v[4];
                for (uint32_t &x : v) {
                    if (!le32(&x)) return;
                }
                const int64_t w = int64_t(int32_t(v[2])) - int32_t(v[0]) + 1;
                const int64_t h = int64_t(int32_t(v[3])) - int32_t(v[1]) + 1;
                if (w > 0 && h > 0) CheckSize(path, w, h, 1);
                fixed = 0;
            }
            if (!skip(fixed)) return;
        } else if (type == "chlist") {
            // Channels up to an empty name: a name and 16 bytes each.
            std::string channel;
            for (;;) {
                if (!word(&channel, 255)) return;
                if (channel.empty()) break;
                if (!skip(16)) return;
            }
        } else if (type == "stringvector") {
            // Strings, each with its length, until the stated size is read.
            for (uint64_t read = 0; read < bytes;) {
                uint32_t n;
                if (!le32(&n)) return;
                if (n > 0x7fffffffu) throw damaged("a negative length in its header");
                claims("a string", n);
                if (!skip(n)) return;
                read += 4 + uint64_t(n);
            }
        } else if (type == "preview") {
            uint32_t w, h;
            if (!le32(&w) || !le32(&h)) return;
            claims("a preview", uint64_t(w) * h * 4);
            if (!skip(uint64_t(w) * h * 4)) return;
        } else {
            // Strings, lists of floats and types the library does not know:
            // the stated size is reserved, then read.
            if (bytes > 0x7fffffffu) throw damaged("a negative size in its header");
            claims("an attribute", bytes);
            if (!skip(bytes)) return;
        }
    }
}

}  // namespace dwcli
