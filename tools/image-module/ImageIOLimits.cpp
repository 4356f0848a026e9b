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

namespace {

// An OpenEXR header read attribute by attribute, to the end of the file at
// most. Reads report false at the end of the file (the library then
// reports the file); what a header claims beyond the file is a FileError.
class ExrHeader {
public:
    ExrHeader(const std::string &path, std::FILE *f, long size) : path_(path), f_(f), size_(size) {}

    const std::string &path() const { return path_; }

    CliError Damaged(const std::string &why) const {
        return FileError(path_, "damaged image (" + why + ")");
    }
    // A name: up to `longest` characters and a zero (empty at the end of a
    // list). False at the end of the file.
    bool Word(std::string *w, size_t longest) {
        w->clear();
        for (int c; (c = std::fgetc(f_)) != EOF;) {
            if (c == 0) return true;
            if (w->size() == longest) throw Damaged("a name in its header does not end");
            w->push_back(static_cast<char>(c));
        }
        return false;
    }
    bool Le32(uint32_t *v) {
        unsigned char x[4];
        if (std::fread(x, 1, 4, f_) != 4) return false;
        *v = uint32_t(x[0]) | uint32_t(x[1]) << 8 | uint32_t(x[2]) << 16 | uint32_t(x[3]) << 24;
        return true;
    }
    // A FileError when `bytes` are more than the file holds from here on.
    void Claims(const char *what, uint64_t bytes) {
        if (bytes > Left()) {
            throw Damaged(std::string("its header claims ") + what + " of " +
                          std::to_string(bytes) + " bytes in a file of " + std::to_string(size_) +
                          " bytes");
        }
    }
    bool Skip(uint64_t bytes) { return std::fseek(f_, static_cast<long>(bytes), SEEK_CUR) == 0; }
    // After a header's end in a multi-part file: true when another header
    // follows (the next byte does not end the list).
    bool AnotherHeader() {
        const int c = std::fgetc(f_);
        if (c == EOF || c == 0) return false;
        std::ungetc(c, f_);
        return true;
    }

private:
    // Bytes the file holds from here on.
    uint64_t Left() const {
        const long at = std::ftell(f_);
        return at < 0 || at > size_ ? 0 : static_cast<uint64_t>(size_ - at);
    }

    const std::string &path_;
    std::FILE *f_;
    long size_;
};

// Bytes of the attribute types of a fixed size; -1 for the others.
int FixedSize(const std::string &type) {
    static const std::pair<const char *, int> kFixed[] = {
        {"box2i", 16},   {"box2f", 16},    {"chromaticities", 32}, {"compression", 1},
        {"double", 8},   {"envmap", 1},    {"float", 4},           {"int", 4},
        {"keycode", 28}, {"lineOrder", 1}, {"m33f", 36},           {"m33d", 72},
        {"m44f", 64},    {"m44d", 128},    {"rational", 8},        {"tiledesc", 9},
        {"timecode", 8}, {"v2i", 8},       {"v2f", 8},             {"v2d", 16},
        {"v3i", 12},     {"v3f", 12},      {"v3d", 24},            {"deepImageState", 1}};
    int fixed = -1;
    for (const auto &k : kFixed) {
        if (type == k.first) fixed = k.second;
    }
    return fixed;
}

// An attribute of a fixed size; the data window is held to the limits.
bool SkipFixed(ExrHeader &x, const std::string &name, const std::string &type, int fixed) {
    if (name == "dataWindow" && type == "box2i") {
        uint32_t v[4];
        for (uint32_t &c : v) {
            if (!x.Le32(&c)) return false;
        }
        const int64_t w = int64_t(int32_t(v[2])) - int32_t(v[0]) + 1;
        const int64_t h = int64_t(int32_t(v[3])) - int32_t(v[1]) + 1;
        if (w > 0 && h > 0) CheckSize(x.path(), w, h, 1);
        fixed = 0;
    }
    return x.Skip(fixed);
}

// Channels up to an empty name: a name and 16 bytes each.
bool SkipChannelList(ExrHeader &x) {
    std::string channel;
    for (;;) {
        if (!x.Word(&channel, 255)) return false;
        if (channel.empty()) return true;
        if (!x.Skip(16)) return false;
    }
}

// Strings, each with its length, until the stated size is read.
bool SkipStringVector(ExrHeader &x, uint32_t bytes) {
    for (uint64_t read = 0; read < bytes;) {
        uint32_t n;
        if (!x.Le32(&n)) return false;
        if (n > 0x7fffffffu) throw x.Damaged("a negative length in its header");
        x.Claims("a string", n);
        if (!x.Skip(n)) return false;
        read += 4 + uint64_t(n);
    }
    return true;
}

bool SkipPreview(ExrHeader &x) {
    uint32_t w, h;
    if (!x.Le32(&w) || !x.Le32(&h)) return false;
    x.Claims("a preview", uint64_t(w) * h * 4);
    return x.Skip(uint64_t(w) * h * 4);
}

// Strings, lists of floats and types the library does not know: the
// stated size is reserved, then read.
bool SkipSized(ExrHeader &x, uint32_t bytes) {
    if (bytes > 0x7fffffffu) throw x.Damaged("a negative size in its header");
    x.Claims("an attribute", bytes);
    return x.Skip(bytes);
}

// One attribute's value, after its name; false at the end of the file.
bool CheckExrAttribute(ExrHeader &x, const std::string &name, size_t longest_name) {
    std::string type;
    uint32_t bytes;
    if (!x.Word(&type, longest_name) || !x.Le32(&bytes)) return false;
    const int fixed = FixedSize(type);
    if (fixed >= 0) return SkipFixed(x, name, type, fixed);
    if (type == "chlist") return SkipChannelList(x);
    if (type == "stringvector") return SkipStringVector(x, bytes);
    if (type == "preview") return SkipPreview(x);
    return SkipSized(x, bytes);
}

}  // namespace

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
    ExrHeader x(path, f, size);
    std::string name;
    while (x.Word(&name, longest_name)) {
        if (name.empty()) {
            // The end of a header; in a multi-part file another may follow.
            if (!multipart || !x.AnotherHeader()) return;
            continue;
        }
        if (!CheckExrAttribute(x, name, longest_name)) return;
    }
}

}  // namespace dwcli
