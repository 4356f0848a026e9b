// Image files through OpenImageIO (see ImageIO.h).

#include "ImageIO.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include <OpenImageIO/color.h>
#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/half.h>
#include <OpenImageIO/imageio.h>
#include <OpenImageIO/strutil.h>

#include "Cli.h"
#include "Files.h"
#include "LibraryChatter.h"

namespace dwcli {

namespace oiio = OIIO;

struct FileExtras {
    std::string format;  // the reader's format name
    // The data window (the pixels read) and the display window.
    int x = 0, y = 0, width = 0, height = 0;
    int full_x = 0, full_y = 0, full_width = 0, full_height = 0;
    // The other channels, as stored: their names and types, and their
    // samples, packed pixel by pixel in the file's own types.
    std::vector<std::string> names;
    std::vector<oiio::TypeDesc> types;
    size_t pixel_bytes = 0;  // of the other channels of one pixel
    std::vector<unsigned char, UninitAllocator<unsigned char>> samples;
    std::string compression;  // the file's, with its level where it has one ("dwaa:45")
    oiio::ParamValueList metadata;  // what still holds of the file's attributes
};

namespace {

ImageLimits g_limits;
std::mutex g_limits_mu;

ImageLimits Limits() {
    std::lock_guard<std::mutex> lock(g_limits_mu);
    return g_limits;
}

// OpenImageIO's messages may span lines; the command reports one line.
std::string OneLine(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    for (char &c : text) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    return text.empty() ? std::string("unknown error") : text;
}

CliError FileError(const std::string &path, const std::string &why) {
    return CliError(kExitFailure, path + ": " + why);
}

Sample SampleOf(oiio::TypeDesc t) {
    switch (t.basetype) {
    case oiio::TypeDesc::UINT8:
    case oiio::TypeDesc::INT8: return Sample::k8;
    case oiio::TypeDesc::UINT16:
    case oiio::TypeDesc::INT16: return Sample::k16;
    case oiio::TypeDesc::HALF: return Sample::kHalf;
    default: return Sample::kFloat;
    }
}

oiio::TypeDesc TypeOf(Sample s) {
    switch (s) {
    case Sample::k8: return oiio::TypeDesc::UINT8;
    case Sample::k16: return oiio::TypeDesc::UINT16;
    case Sample::kHalf: return oiio::TypeDesc::HALF;
    case Sample::kFloat: return oiio::TypeDesc::FLOAT;
    }
    return oiio::TypeDesc::FLOAT;
}

std::string SizeText(int64_t w, int64_t h) { return std::to_string(w) + "x" + std::to_string(h); }

// Refuses a picture whose header claims more than the limits allow.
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

// The library's own header checks, at the same limits (some of its readers
// refuse a larger picture before they set up to read it).
void ApplyLibraryLimits() {
    const ImageLimits lim = Limits();
    // Decoded bytes at most: every channel as float.
    const int64_t mb = std::max<int64_t>(
        1, (lim.max_pixels * std::max<int64_t>(4, lim.max_channels) * 4) >> 20);
    oiio::attribute("limits:imagesize_MB", static_cast<int>(std::min<int64_t>(mb, INT32_MAX)));
    oiio::attribute("limits:channels", lim.max_channels);
}

// A PNG states its size in its first chunk: refuse an absurd one before the
// decoder sets out to read it.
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

// An OpenEXR header is a list of attributes, each with the size of its
// value; the reader allocates what an attribute claims before it reads it.
// Refuse a header whose attributes claim more bytes than the file holds
// (a preview image states its own size as well).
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
        if (at < 0 || bytes > static_cast<uint64_t>(size - at)) throw damaged("an attribute", bytes);
        if (type == "preview") {
            uint32_t w, h;
            if (!le32(&w) || !le32(&h)) return;
            const uint64_t claimed = 8 + uint64_t(w) * h * 4;
            if (claimed > bytes) throw damaged("a preview", claimed);
        }
        if (std::fseek(f, at + static_cast<long>(bytes), SEEK_SET) != 0) return;
    }
}

// Opens a file for reading with alpha left as stored.
std::unique_ptr<oiio::ImageInput> OpenInput(const std::string &path) {
    CaptureLibraryChatter();
    ApplyLibraryLimits();
    if (!FileExists(path)) throw FileError(path, "no such file");
    CheckPngHeader(path);
    CheckExrHeader(path);
    oiio::ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);
    std::unique_ptr<oiio::ImageInput> in = oiio::ImageInput::open(path, &config);
    if (!in) {
        std::string why = oiio::geterror();
        throw FileError(path, "cannot read this file as an image (" + OneLine(why) + ")");
    }
    return in;
}

// Which file channel feeds R, G, B and A (-1: alpha reads as full). Grey
// files feed all three colours from channel 0.
void ChannelSources(int channels, int alpha, int src[4]) {
    if (channels < 3) {
        src[0] = src[1] = src[2] = 0;
        src[3] = channels == 2 && alpha == 1 ? 1 : -1;
    } else {
        src[0] = 0, src[1] = 1, src[2] = 2;
        src[3] = alpha >= 3 && alpha < channels ? alpha : -1;
    }
}

ImageHeader HeaderOf(const std::string &path, const oiio::ImageSpec &spec) {
    if (spec.deep) throw FileError(path, "deep images are not supported");
    if (spec.depth > 1) throw FileError(path, "volume images are not supported");
    if (spec.width <= 0 || spec.height <= 0 || spec.nchannels <= 0) {
        throw FileError(path, "the image has no pixels");
    }
    CheckSize(path, spec.width, spec.height, spec.nchannels);
    if (spec.tile_width > 0) {
        // A tiled file is read a tile at a time: a tile may overhang the
        // image, but not hold many times its pixels.
        const int64_t tw = spec.tile_width, th = std::max(1, spec.tile_height);
        if (tw > std::max<int64_t>(2 * spec.width, 1024) ||
            th > std::max<int64_t>(2 * spec.height, 1024) || std::max(1, spec.tile_depth) > 1) {
            throw FileError(path, "damaged image (tiles of " + SizeText(tw, th) +
                                      " pixels for a " + SizeText(spec.width, spec.height) +
                                      " image)");
        }
        CheckSize(path, tw, th, spec.nchannels);
    }
    ImageHeader h;
    h.width = spec.width;
    h.height = spec.height;
    h.sample = SampleOf(spec.format);
    if (!spec.channelformats.empty()) {
        // Channels of several types: the picture takes the type of its
        // colour and alpha channels (float when those differ), whatever
        // the others hold.
        int src[4];
        ChannelSources(spec.nchannels, spec.alpha_channel, src);
        oiio::TypeDesc type = spec.channelformat(src[0]);
        for (int c : src) {
            if (c >= 0 && spec.channelformat(c) != type) type = oiio::TypeDesc::FLOAT;
        }
        h.sample = SampleOf(type);
    }
    return h;
}

// The bytes of a writer, into a TempFile. A failed write is kept by the
// file and reported as written to the library (some writers end the process
// on a failed write, libjpeg among them); the image is then refused as a
// whole once the writer is done.
class TempFileProxy : public oiio::Filesystem::IOProxy {
public:
    explicit TempFileProxy(TempFile &file) : IOProxy(file.temp_path(), Write), file_(file) {}
    const char *proxytype() const override { return "dotweaver"; }
    size_t read(void *buf, size_t size) override {
        const size_t n = pread(buf, size, m_pos);
        m_pos += static_cast<int64_t>(n);
        return n;
    }
    size_t write(const void *buf, size_t size) override {
        pwrite(buf, size, m_pos);
        m_pos += static_cast<int64_t>(size);
        return size;
    }
    size_t pread(void *buf, size_t size, int64_t offset) override {
        std::lock_guard<std::mutex> lock(mu_);
        return file_.ReadAt(buf, size, offset);
    }
    size_t pwrite(const void *buf, size_t size, int64_t offset) override {
        std::lock_guard<std::mutex> lock(mu_);
        file_.WriteAt(buf, size, offset);
        return size;
    }
    size_t size() const override {
        std::lock_guard<std::mutex> lock(mu_);
        return static_cast<size_t>(file_.Size());
    }

private:
    TempFile &file_;
    mutable std::mutex mu_;
};

// Reads a file written by name back in bands of rows; CliError naming
// `path` when it does not decode whole.
void CheckReadsBack(const std::string &temp, const std::string &path, int width, int height) {
    std::unique_ptr<oiio::ImageInput> in = oiio::ImageInput::open(temp);
    bool ok = in && in->spec().width == width && in->spec().height == height;
    const int channels = in ? in->spec().nchannels : 0;
    std::vector<float> band;
    constexpr int kBand = 16;
    for (int y = 0; ok && y < height; y += kBand) {
        const int end = std::min(y + kBand, height);
        band.resize(static_cast<size_t>(end - y) * width * channels);
        ok = in->read_scanlines(0, 0, in->spec().y + y, in->spec().y + end, 0, 0, channels,
                                oiio::TypeDesc::FLOAT, band.data());
    }
    if (!ok) {
        const std::string why = in ? in->geterror() : oiio::geterror();
        throw FileError(path, "cannot write the image (the written file does not read back: " +
                                  OneLine(why) + ")");
    }
}

}  // namespace

bool FileImagesAvailable() { return true; }

void SetImageLimits(const ImageLimits &limits) {
    std::lock_guard<std::mutex> lock(g_limits_mu);
    g_limits = limits;
}

ImageHeader ReadImageHeader(const std::string &path) {
    std::unique_ptr<oiio::ImageInput> in = OpenInput(path);
    return HeaderOf(path, in->spec());
}

namespace {

// ------------------------------------------------------------ metadata

bool StartsWith(const std::string &s, const char *prefix) {
    return oiio::Strutil::istarts_with(s, prefix);
}

// The format a "format:name" attribute belongs to ("openexr", "tiff", ...),
// or empty when its prefix names no image format ("Exif:", "smpte:", ...).
std::string AttributeFormat(const std::string &name) {
    const size_t colon = name.find(':');
    if (colon == std::string::npos) return std::string();
    const std::string prefix = oiio::Strutil::lower(name.substr(0, colon));
    const std::vector<std::string> formats =
        oiio::Strutil::splits(oiio::get_string_attribute("format_list"), ",");
    return std::find(formats.begin(), formats.end(), prefix) != formats.end() ? prefix
                                                                               : std::string();
}

// Whether a file's attribute still holds for the picture written from it:
// not the library's own notes (oiio:*), nor what describes the stored
// layout (compression, which the writer decides, line order, chunks,
// strips, planes, MIP-maps, thumbnails), nor the program that wrote it.
bool CarriedOnRead(const std::string &name) {
    static const char *const kDropped[] = {
        "compression",          "openexr:dwaCompressionLevel", "openexr:lineOrder",
        "openexr:chunkCount",   "openexr:roundingmode",       "textureformat",
        "wrapmodes",            "planarconfig",               "tiff:compression",
        "tiff:RowsPerStrip",    "tiff:PhotometricInterpretation",
        "tiff:PlanarConfiguration", "tiff:ColorSpace",        "Software",
    };
    if (StartsWith(name, "oiio:") || StartsWith(name, "thumbnail_")) return false;
    for (const char *d : kDropped) {
        if (oiio::Strutil::iequals(name, d)) return false;
    }
    return true;
}

// ------------------------------------------------------------ compression

// The compressions the command lets a format be written with, and the
// levels each takes after a colon ("zip:9", "dwaa:45").
struct CompressionTable {
    const char *format;
    std::vector<std::string> names;
    std::string levels;  // how the message states them
};

const std::vector<CompressionTable> &Compressions() {
    static const std::vector<CompressionTable> kTable = {
        {"openexr",
         {"none", "rle", "zips", "zip", "piz", "pxr24", "b44", "b44a", "dwaa", "dwab"},
         "zip:1-9, zips:1-9, dwaa:LEVEL, dwab:LEVEL"},
        {"tiff", {"none", "lzw", "zip", "packbits"}, "zip:1-9"},
        {"png", {"none", "zip"}, "zip:0-9"},
    };
    return kTable;
}

const CompressionTable *CompressionsOf(const std::string &format) {
    for (const CompressionTable &t : Compressions()) {
        if (format == t.format) return &t;
    }
    return nullptr;
}

// True when `text` is a level the name takes: zip 1..9 (0..9 for PNG),
// DWA a positive number.
bool ValidLevel(const std::string &format, const std::string &name, const std::string &level) {
    if (level.empty()) return false;
    if (name == "dwaa" || name == "dwab") {
        char *end = nullptr;
        const double v = std::strtod(level.c_str(), &end);
        return *end == '\0' && v > 0 && v < 1e6;
    }
    if (name != "zip" && name != "zips") return false;
    if (format == "png" && name != "zip") return false;
    if (level.size() != 1 || level[0] < '0' || level[0] > '9') return false;
    return level[0] != '0' || format == "png";
}

// The compression as the table spells it ("PIZ" is "piz"), or empty when
// the format does not take it.
std::string CanonicalCompression(const std::string &format, const std::string &text) {
    const CompressionTable *t = CompressionsOf(format);
    if (!t) return std::string();
    const std::string lower = oiio::Strutil::lower(text);
    const size_t colon = lower.find(':');
    const std::string name = lower.substr(0, colon);
    if (std::find(t->names.begin(), t->names.end(), name) == t->names.end()) return std::string();
    if (colon != std::string::npos && !ValidLevel(format, name, lower.substr(colon + 1))) {
        return std::string();
    }
    return lower;
}

// The compression an output gets when neither --compression nor an input
// of the same format chooses one (empty: the library's own default, which
// is zip for OpenEXR and TIFF). The one place that sets a format's default.
std::string DefaultCompression(const std::string &format) {
    // zlib's level 3: a halftone encodes in 57 to 74% of level 6's time
    // (a mixed photograph in 40%) for a file 6 to 8% larger; level 9 takes
    // 4.5 to 10 times as long for 1 to 9% less (README, Performance).
    // --compression zip:9 asks for the smallest file.
    if (format == "png") return "zip:3";
    return std::string();
}

// Puts a compression of the table (canonical) into the header.
void ApplyCompression(const std::string &format, const std::string &compression,
                      oiio::ImageSpec &spec) {
    if (compression.empty()) return;
    if (format == "png") {
        // OpenImageIO's PNG writer takes its zlib level from its own
        // attribute; "zip" alone is its default level.
        if (compression == "none") {
            spec.attribute("png:compressionLevel", 0);
        } else if (compression.size() > 4) {
            spec.attribute("png:compressionLevel", compression[4] - '0');
        }
        return;
    }
    spec.attribute("compression", compression);
}

bool LossyFormat(const std::string &format) {
    return format == "jpeg" || format == "webp" || format == "heif";
}

// ------------------------------------------------------------ colour

struct ToneConversion {
    oiio::ColorProcessorHandle to_tone, to_file;
};
std::shared_ptr<const ToneConversion> g_tone;
std::mutex g_tone_mu;

std::shared_ptr<const ToneConversion> Tone() {
    std::lock_guard<std::mutex> lock(g_tone_mu);
    return g_tone;
}

// Converts the colour of every pixel (alpha untouched), in place.
void ConvertColour(Rgba &px, const oiio::ColorProcessor &p) {
    const int w = px.width;
    const oiio::stride_t xstride = 4 * sizeof(float);
    if (px.sample == Sample::kFloat || px.sample == Sample::kHalf) {
        for (int y = 0; y < px.height; ++y) {
            p.apply(px.F32() + static_cast<size_t>(y) * w * 4, w, 1, 4, sizeof(float), xstride,
                    xstride * w);
        }
        return;
    }
    // Integer samples go through float a row at a time, rounded back.
    const float max = px.sample == Sample::k8 ? 255.0f : 65535.0f;
    std::vector<float> row(static_cast<size_t>(w) * 4);
    for (int y = 0; y < px.height; ++y) {
        const size_t at = static_cast<size_t>(y) * w * 4;
        for (size_t i = 0; i < row.size(); ++i) {
            row[i] = (px.sample == Sample::k8 ? px.U8()[at + i] : px.U16()[at + i]) / max;
        }
        p.apply(row.data(), w, 1, 4, sizeof(float), xstride, xstride * w);
        for (size_t i = 0; i < row.size(); ++i) {
            if (i % 4 == 3) continue;
            const float v = std::min(std::max(row[i], 0.0f), 1.0f) * max + 0.5f;
            if (px.sample == Sample::k8) {
                px.U8()[at + i] = static_cast<uint8_t>(v);
            } else {
                px.U16()[at + i] = static_cast<uint16_t>(v);
            }
        }
    }
}

// ------------------------------------------------------------ reading

// The largest band of rows of every channel held at once while a file
// with other channels is read or written.
constexpr size_t kBandBytes = size_t(16) << 20;

// Converts `pixels` pixels of `channels` samples of type `from`, `src_step`
// bytes apart, into type `to`, `dst_step` bytes apart. Samples already of
// the wanted type are copied, and half and float converted here; other
// pairs go through the library (whose strided conversion takes a call per
// pixel).
void ConvertSamples(int channels, size_t pixels, const unsigned char *src, oiio::TypeDesc from,
                    size_t src_step, unsigned char *dst, oiio::TypeDesc to, size_t dst_step) {
    if (from == to) {
        const size_t bytes = channels * from.size();
        for (size_t p = 0; p < pixels; ++p) std::memcpy(dst + p * dst_step, src + p * src_step, bytes);
    } else if (from == oiio::TypeDesc::HALF && to == oiio::TypeDesc::FLOAT) {
        for (size_t p = 0; p < pixels; ++p) {
            for (int c = 0; c < channels; ++c) {
                Imath::half h;
                std::memcpy(&h, src + p * src_step + c * 2, 2);
                const float v = h;
                std::memcpy(dst + p * dst_step + c * 4, &v, 4);
            }
        }
    } else if (from == oiio::TypeDesc::FLOAT && to == oiio::TypeDesc::HALF) {
        for (size_t p = 0; p < pixels; ++p) {
            for (int c = 0; c < channels; ++c) {
                float v;
                std::memcpy(&v, src + p * src_step + c * 4, 4);
                const Imath::half h(v);
                std::memcpy(dst + p * dst_step + c * 2, &h, 2);
            }
        }
    } else {
        oiio::convert_image(channels, static_cast<int>(pixels), 1, 1, src, from,
                            static_cast<oiio::stride_t>(src_step), oiio::AutoStride,
                            oiio::AutoStride, dst, to, static_cast<oiio::stride_t>(dst_step),
                            oiio::AutoStride, oiio::AutoStride);
    }
}

// The pixels as stored; *associated tells whether the file's colour is
// multiplied by its alpha (OpenEXR's always is; a TIFF says which). With
// `extras`, also what the file holds beyond them.
Rgba ReadAsStored(const std::string &path, bool *associated, FileExtras *extras) {
    std::unique_ptr<oiio::ImageInput> in = OpenInput(path);
    const oiio::ImageSpec spec = in->spec();
    const std::string format = in->format_name();
    *associated = spec.alpha_channel >= 0 &&
                  (format == "openexr" ||
                   (format == "tiff" && spec.get_int_attribute("oiio:UnassociatedAlpha", 0) == 0));
    const ImageHeader h = HeaderOf(path, spec);
    const int channels = spec.nchannels;
    const int alpha = spec.alpha_channel;
    int src[4];
    ChannelSources(channels, alpha, src);
    std::vector<int> others;  // the channels that are not R, G, B or A
    for (int c = 0; c < channels; ++c) {
        if (std::find(src, src + 4, c) == src + 4) others.push_back(c);
    }
    if (extras) {
        extras->format = format;
        extras->x = spec.x, extras->y = spec.y;
        extras->width = spec.width, extras->height = spec.height;
        extras->full_x = spec.full_x, extras->full_y = spec.full_y;
        extras->full_width = spec.full_width, extras->full_height = spec.full_height;
        std::string compression = oiio::Strutil::lower(spec.get_string_attribute("compression"));
        const float dwa = spec.get_float_attribute("openexr:dwaCompressionLevel", 0.0f);
        if ((compression == "dwaa" || compression == "dwab") && dwa > 0) {
            char level[32];
            std::snprintf(level, sizeof level, ":%g", dwa);
            compression += level;
        }
        extras->compression = compression;
        for (const oiio::ParamValue &p : spec.extra_attribs) {
            if (CarriedOnRead(p.name().string())) extras->metadata.push_back(p);
        }
        for (int c : others) {
            extras->names.push_back(spec.channel_name(c));
            extras->types.push_back(spec.channelformat(c));
            extras->pixel_bytes += spec.channelformat(c).size();
        }
    }
    try {
        const Sample storage = h.sample;  // half is read as float
        const oiio::TypeDesc read_type =
            storage == Sample::kHalf ? oiio::TypeDesc::FLOAT : TypeOf(storage);
        const size_t sample_bytes = SampleBytes(storage);
        const size_t pixels = static_cast<size_t>(h.width) * h.height;
        // Bands of rows (whole rows of tiles in a tiled file), each checked
        // before the next is read: a damaged or truncated file stops at its
        // first bad band, having touched no more of the picture's memory
        // than the rows it really held. (The library's whole-image read
        // would also hold two more copies of the picture while it
        // converts.)
        int band = 64;
        if (spec.tile_width > 0) {
            const int th = std::max(1, spec.tile_height);
            band = std::max(1, 64 / th) * th;
        }
        // Reads rows y to end of the first `count` channels as `type`,
        // `xstride` bytes from pixel to pixel, into `at`.
        auto read_band = [&](int y, int end, int count, oiio::TypeDesc type, unsigned char *at,
                             oiio::stride_t xstride) {
            const bool ok =
                spec.tile_width > 0
                    ? in->read_tiles(0, 0, spec.x, spec.x + h.width, spec.y + y, spec.y + end,
                                     spec.z, spec.z + 1, 0, count, type, at, xstride)
                    : in->read_scanlines(0, 0, spec.y + y, spec.y + end, 0, 0, count, type, at,
                                         xstride);
            if (!ok) {
                throw FileError(path, "cannot read the pixels (" + OneLine(in->geterror()) + ")");
            }
            if (in->has_error()) {
                throw FileError(path, "damaged image (" + OneLine(in->geterror()) + ")");
            }
        };
        // Reads the first `count` channels, `xstride` bytes from pixel to
        // pixel.
        auto read = [&](int count, unsigned char *data, oiio::stride_t xstride) {
            const size_t row_bytes = static_cast<size_t>(xstride) * h.width;
            // Samples already in the wanted type, every channel, packed:
            // asked for as the file's own layout, they are decoded straight
            // into the picture instead of through the library's conversion
            // buffer.
            const bool native = spec.tile_width <= 0 && count == channels &&
                                spec.channelformats.empty() && spec.format == read_type &&
                                static_cast<size_t>(xstride) == count * sample_bytes;
            const oiio::TypeDesc band_type = native ? oiio::TypeDesc::UNKNOWN : read_type;
            for (int y = 0; y < h.height; y += band) {
                const int end = std::min(y + band, h.height);
                read_band(y, end, count, band_type, data + row_bytes * static_cast<size_t>(y),
                          xstride);
            }
            in->close();
        };
        // A full sample, for alpha that the file does not have.
        const unsigned char full8 = 255;
        const uint16_t full16 = 65535;
        const float full_f = 1.0f;
        const void *full = storage == Sample::k8    ? static_cast<const void *>(&full8)
                           : storage == Sample::k16 ? static_cast<const void *>(&full16)
                                                    : static_cast<const void *>(&full_f);

        Rgba out(h.width, h.height, storage);
        if (extras && !others.empty()) {
            // Every channel as stored, a band at a time: R, G, B and A into
            // the picture, converted to its sample type, and the others
            // into the extras unchanged.
            std::vector<size_t> offset(static_cast<size_t>(channels));
            size_t native_bytes = 0;
            for (int c = 0; c < channels; ++c) {
                offset[c] = native_bytes;
                native_bytes += spec.channelformat(c).size();
            }
            extras->samples.resize(pixels * extras->pixel_bytes);
            const size_t w = static_cast<size_t>(h.width);
            // A scan-line band of at most about 16 MB (at least a row);
            // tiles come a row of tiles at a time.
            if (spec.tile_width <= 0) {
                band = static_cast<int>(std::max<size_t>(
                    1, std::min<size_t>(band, kBandBytes / (w * native_bytes))));
            }
            std::vector<unsigned char, UninitAllocator<unsigned char>> buf(
                static_cast<size_t>(band) * w * native_bytes);
            for (int y = 0; y < h.height; y += band) {
                const int end = std::min(y + band, h.height);
                const size_t n = w * static_cast<size_t>(end - y);
                read_band(y, end, channels, oiio::TypeDesc::UNKNOWN, buf.data(),
                          static_cast<oiio::stride_t>(native_bytes));
                unsigned char *dst = out.bytes.data() + w * y * 4 * sample_bytes;
                for (int c = 0; c < 4; ++c) {
                    if (src[c] < 0) {
                        for (size_t p = 0; p < n; ++p) {
                            std::memcpy(dst + (p * 4 + c) * sample_bytes, full, sample_bytes);
                        }
                        continue;
                    }
                    ConvertSamples(1, n, buf.data() + offset[src[c]], spec.channelformat(src[c]),
                                   native_bytes, dst + c * sample_bytes, read_type,
                                   4 * sample_bytes);
                }
                unsigned char *kept = extras->samples.data() + w * y * extras->pixel_bytes;
                for (size_t p = 0; p < n; ++p) {
                    const unsigned char *px = buf.data() + p * native_bytes;
                    for (int c : others) {
                        const size_t size = spec.channelformat(c).size();
                        std::memcpy(kept, px + offset[c], size);
                        kept += size;
                    }
                }
            }
            in->close();
            return out;
        }

        const bool alpha_fourth = channels >= 4 && alpha == 3;
        if (channels >= 3 && (alpha_fourth || alpha < 0 || alpha >= channels)) {
            // RGB with alpha fourth or no alpha (the usual files): straight
            // into the picture, four samples apart, with no second copy.
            read(alpha_fourth ? 4 : 3, out.bytes.data(),
                 static_cast<oiio::stride_t>(4 * sample_bytes));
            if (!alpha_fourth) {
                for (size_t p = 0; p < pixels; ++p) {
                    std::memcpy(out.bytes.data() + (p * 4 + 3) * sample_bytes, full, sample_bytes);
                }
            }
            return out;
        }

        std::vector<unsigned char, UninitAllocator<unsigned char>> raw(pixels * channels *
                                                                      sample_bytes);
        read(channels, raw.data(), static_cast<oiio::stride_t>(channels * sample_bytes));
        for (size_t p = 0; p < pixels; ++p) {
            const unsigned char *px = raw.data() + p * channels * sample_bytes;
            unsigned char *dst = out.bytes.data() + p * 4 * sample_bytes;
            for (int c = 0; c < 4; ++c) {
                const void *from = src[c] >= 0 ? px + src[c] * sample_bytes : full;
                std::memcpy(dst + c * sample_bytes, from, sample_bytes);
            }
        }
        return out;
    } catch (const std::bad_alloc &) {
        throw FileError(path, "not enough memory to read the image");
    }
}

}  // namespace

Rgba ReadImage(const std::string &path, AlphaMode alpha, FileExtrasPtr *extras) {
    bool associated = false;
    std::shared_ptr<FileExtras> kept;
    if (extras) kept = std::make_shared<FileExtras>();
    Rgba px = ReadAsStored(path, &associated, kept.get());
    if (alpha == AlphaMode::kPremultiplied || (alpha == AlphaMode::kAuto && associated)) {
        Unpremultiply(px);
    }
    if (const std::shared_ptr<const ToneConversion> tone = Tone()) {
        ConvertColour(px, *tone->to_tone);
    }
    if (extras) *extras = std::move(kept);
    return px;
}

void CheckImageOutputName(const std::string &path) {
    std::unique_ptr<oiio::ImageOutput> out = oiio::ImageOutput::create(path);
    if (!out) {
        oiio::geterror();  // clear it
        throw CliError(kExitUsage, path + ": no image format is known for this file name");
    }
}

void CheckWriteChoices(const std::string &path, const WriteChoices &choices) {
    if (choices.compression.empty() && choices.quality == -1) return;
    std::unique_ptr<oiio::ImageOutput> out = oiio::ImageOutput::create(path);
    if (!out) {
        oiio::geterror();  // clear it
        throw CliError(kExitUsage, path + ": no image format is known for this file name");
    }
    const std::string format = out->format_name();
    if (!choices.compression.empty()) {
        const std::string what = "--compression " + choices.compression + ": ";
        const CompressionTable *t = CompressionsOf(format);
        if (!t) {
            throw CliError(kExitUsage,
                           what + path + " is a " + format +
                               " file, whose compression cannot be chosen" +
                               (LossyFormat(format) ? " (--quality sets its level)" : ""));
        }
        if (CanonicalCompression(format, choices.compression).empty()) {
            throw CliError(kExitUsage, what + "not a compression of " + format + " files (" +
                                           oiio::Strutil::join(t->names, ", ") + "; " +
                                           t->levels + ")");
        }
    }
    if (choices.quality != -1 && !LossyFormat(format)) {
        throw CliError(kExitUsage, "--quality " + std::to_string(choices.quality) + ": " + path +
                                       " is a " + format +
                                       " file, which is lossless (--quality is for jpeg, webp "
                                       "and heif files)");
    }
}

void WriteImage(const std::string &path, const Rgba &straight, const WriteChoices &choices,
                const FileExtras *extras, std::string *lost) {
    WriteImageStaged(path, straight, choices, extras, lost)->Commit();
}

namespace {

int FloorDiv(int v, int f) { return v >= 0 ? v / f : -((-v + f - 1) / f); }
int CeilDiv(int v, int f) { return static_cast<int>((static_cast<int64_t>(v) + f - 1) / f); }

std::string WindowText(int x, int y, int w, int h) {
    return std::to_string(x) + "," + std::to_string(y) + " " + SizeText(w, h);
}

}  // namespace

std::unique_ptr<TempFile> WriteImageStaged(const std::string &path, const Rgba &straight,
                                           const WriteChoices &choices, const FileExtras *extras,
                                           std::string *lost) {
    CaptureLibraryChatter();
    // The format follows the final name; the bytes go to a temporary file.
    std::unique_ptr<oiio::ImageOutput> out = oiio::ImageOutput::create(path);
    if (!out) {
        throw FileError(path, "no image format is known for this file name (" +
                                  OneLine(oiio::geterror()) + ")");
    }
    const std::string format = out->format_name();
    const int channels = out->supports("alpha") ? 4 : 3;
    // OpenEXR's colour is associated by definition.
    const bool associated =
        channels == 4 && choices.alpha != AlphaMode::kStraight && format == "openexr";
    const std::shared_ptr<const ToneConversion> tone = Tone();
    Rgba work;
    if (associated || tone) {
        try {
            work = Rgba(straight.width, straight.height, straight.sample);
        } catch (const std::bad_alloc &) {
            throw FileError(path, "not enough memory to write the image");
        }
        if (tone) {
            std::memcpy(work.bytes.data(), straight.bytes.data(), straight.bytes.size());
            ConvertColour(work, *tone->to_file);
            if (associated) Premultiply(work, work);
        } else {
            Premultiply(straight, work);
        }
    }
    const Rgba &px = associated || tone ? work : straight;
    const oiio::TypeDesc file_type = TypeOf(px.sample);

    // What the output keeps of the file the frame was rendered from: its
    // other channels where the format holds them (each in its own type, or
    // all of the picture's), its windows where the format has them.
    const int f = std::max(1, choices.downsample);
    const bool fits = extras && CeilDiv(extras->width, f) == px.width &&
                      CeilDiv(extras->height, f) == px.height;
    bool keep_channels = false, keep_windows = false;
    if (fits && !extras->names.empty() && out->supports("nchannels")) {
        keep_channels = out->supports("channelformats") ||
                        std::all_of(extras->types.begin(), extras->types.end(),
                                    [&](oiio::TypeDesc t) { return t == file_type; });
    }
    const bool placed = fits && (extras->x != extras->full_x || extras->y != extras->full_y ||
                                 extras->width != extras->full_width ||
                                 extras->height != extras->full_height || extras->x != 0 ||
                                 extras->y != 0);
    if (placed && out->supports("displaywindow") && out->supports("origin")) {
        keep_windows = out->supports("negativeorigin") ||
                       (extras->x >= 0 && extras->y >= 0 && extras->full_x >= 0 &&
                        extras->full_y >= 0);
    }
    if (lost) {
        std::vector<std::string> parts;
        if (fits && !extras->names.empty() && !keep_channels) {
            parts.push_back((extras->names.size() == 1 ? "channel " : "channels ") +
                            oiio::Strutil::join(extras->names, ", ") + " (" + format +
                            " holds " + (channels == 4 ? "RGBA" : "RGB") +
                            (out->supports("nchannels") ? " in one sample type)" : " only)"));
        }
        if (placed && !keep_windows) {
            parts.push_back("the data window's place " +
                            WindowText(extras->x, extras->y, extras->width, extras->height) +
                            " in the display window " +
                            WindowText(extras->full_x, extras->full_y, extras->full_width,
                                       extras->full_height) +
                            " (" + format + " has no display window)");
        }
        *lost = parts.empty() ? std::string() : "not kept: " + oiio::Strutil::join(parts, "; ");
    }

    const int extra_count = keep_channels ? static_cast<int>(extras->names.size()) : 0;
    oiio::ImageSpec spec(px.width, px.height, channels + extra_count, file_type);
    spec.alpha_channel = channels == 4 ? 3 : -1;
    if (keep_channels) {
        bool mixed = false;
        for (int i = 0; i < extra_count; ++i) {
            spec.channelnames[channels + i] = extras->names[i];
            mixed = mixed || extras->types[i] != file_type;
        }
        if (mixed) {
            spec.channelformats.assign(static_cast<size_t>(channels), file_type);
            spec.channelformats.insert(spec.channelformats.end(), extras->types.begin(),
                                       extras->types.end());
        }
    }
    if (keep_windows) {
        spec.x = FloorDiv(extras->x, f), spec.y = FloorDiv(extras->y, f);
        spec.full_x = FloorDiv(extras->full_x, f), spec.full_y = FloorDiv(extras->full_y, f);
        spec.full_width = CeilDiv(extras->full_width, f);
        spec.full_height = CeilDiv(extras->full_height, f);
    }
    // The file's metadata, but another format's own attributes, and sizes
    // that a proxy no longer has.
    if (extras) {
        for (const oiio::ParamValue &p : extras->metadata) {
            const std::string name = p.name().string();
            const std::string owner = AttributeFormat(name);
            if (!owner.empty() && owner != format) continue;
            if (f > 1 && (oiio::Strutil::iends_with(name, "PixelXDimension") ||
                          oiio::Strutil::iends_with(name, "PixelYDimension"))) {
                continue;
            }
            spec.attribute(name, p.type(), p.data());
        }
    }
    // Compression: --compression, else the input's when it is of the same
    // format, else the format's default.
    std::string compression;
    if (!choices.compression.empty()) {
        compression = CanonicalCompression(format, choices.compression);
    } else if (extras && extras->format == format) {
        compression = CanonicalCompression(format, extras->compression);
    }
    if (compression.empty()) compression = DefaultCompression(format);
    ApplyCompression(format, compression, spec);
    if (choices.quality > 0) spec.attribute("CompressionQuality", choices.quality);
    if (!associated) spec.attribute("oiio:UnassociatedAlpha", 1);
    const oiio::TypeDesc data_type =
        px.sample == Sample::kHalf ? oiio::TypeDesc::FLOAT : TypeOf(px.sample);
    const size_t sample_bytes = SampleBytes(px.sample);
    const oiio::stride_t xstride = static_cast<oiio::stride_t>(4 * sample_bytes);

    auto staged = std::make_unique<TempFile>(path);
    TempFile &file = *staged;
    // Most writers take their bytes through a proxy: every write is then
    // checked here (TempFile), whatever the library does with the result.
    const bool proxied = out->supports("ioproxy");
    TempFileProxy proxy(file);
    if (proxied) {
        oiio::Filesystem::IOProxy *io = &proxy;
        spec.attribute("oiio:ioproxy", oiio::TypeDesc::PTR, &io);
    }
    // With the other channels, a band of rows at a time in the file's own
    // layout: the picture's channels converted to the file's type, then
    // the others as read (the top-left pixel of each block of a proxy).
    auto write_with_extras = [&]() -> bool {
        const size_t w = static_cast<size_t>(px.width);
        const size_t out_pixel = channels * file_type.size() + extras->pixel_bytes;
        const int band = static_cast<int>(
            std::max<size_t>(1, std::min<size_t>(64, kBandBytes / (w * out_pixel))));
        std::vector<unsigned char, UninitAllocator<unsigned char>> buf(band * w * out_pixel);
        for (int y = 0; y < px.height; y += band) {
            const int end = std::min(y + band, px.height);
            ConvertSamples(channels, w * static_cast<size_t>(end - y),
                           px.bytes.data() + w * y * 4 * sample_bytes, data_type,
                           4 * sample_bytes, buf.data(), file_type, out_pixel);
            for (int r = y; r < end; ++r) {
                const unsigned char *from =
                    extras->samples.data() +
                    static_cast<size_t>(r) * f * extras->width * extras->pixel_bytes;
                unsigned char *to = buf.data() + (r - y) * w * out_pixel + channels * file_type.size();
                for (size_t x = 0; x < w; ++x) {
                    std::memcpy(to + x * out_pixel, from + x * f * extras->pixel_bytes,
                                extras->pixel_bytes);
                }
            }
            if (!out->write_scanlines(spec.y + y, spec.y + end, 0, oiio::TypeDesc::UNKNOWN,
                                      buf.data(), static_cast<oiio::stride_t>(out_pixel))) {
                return false;
            }
        }
        return true;
    };
    bool ok = out->open(file.temp_path(), spec);
    std::string why;
    if (!ok) {
        why = OneLine(out->geterror());
    } else {
        try {
            ok = keep_channels ? write_with_extras()
                               : out->write_image(data_type, px.bytes.data(), xstride);
        } catch (const std::bad_alloc &) {
            ok = false;
            why = "not enough memory";
        }
        if (!ok && why.empty()) why = OneLine(out->geterror());
        const bool closed = out->close();
        if (ok && !closed) {
            ok = false;
            why = OneLine(out->geterror());
        }
    }
    out.reset();
    if (file.error() != 0) file.Finish();  // throws the system's reason
    if (!ok) throw FileError(path, "cannot write the image (" + why + ")");
    // A writer without a proxy wrote the file by name, unchecked: it must
    // read back whole before it replaces anything.
    if (!proxied) CheckReadsBack(file.temp_path(), path, px.width, px.height);
    file.Finish();
    return staged;
}

void SetToneSpaces(const ToneSpaces &spaces) {
    if (spaces.tone.empty()) {
        std::lock_guard<std::mutex> lock(g_tone_mu);
        g_tone.reset();
        return;
    }
    CaptureLibraryChatter();
    const char *env = std::getenv("OCIO");
    const std::string from_env = env ? env : "";
    // The config, and how messages name it.
    std::string named;
    if (!spaces.config.empty()) {
        named = "--color-config " + spaces.config;
        if (!FileExists(spaces.config)) throw CliError(kExitUsage, named + ": no such file");
    } else if (!from_env.empty()) {
        named = "$OCIO " + from_env;
    }
    const bool builtin = named.empty() || !oiio::ColorConfig::supportsOpenColorIO();
    oiio::ColorConfig config(builtin ? std::string() : (spaces.config.empty() ? from_env
                                                                             : spaces.config));
    const std::string error = config.geterror();
    if (!named.empty() && !oiio::ColorConfig::supportsOpenColorIO()) {
        throw CliError(kExitUsage, named + ": this OpenImageIO was built without OpenColorIO");
    }
    if (!builtin && !error.empty()) {
        throw CliError(kExitUsage,
                       named + ": cannot read the OpenColorIO config (" + OneLine(error) + ")");
    }
    const std::string in_config = builtin ? "the built-in colour config" : named;
    const std::vector<std::string> known = config.getColorSpaceNames();
    const std::vector<std::string> roles = config.getRoles();
    // A name as the config spells it; CliError naming the option otherwise.
    auto resolve = [&](const std::string &option, const std::string &name) {
        for (const std::vector<std::string> *list :
             std::initializer_list<const std::vector<std::string> *>{&known, &roles}) {
            for (const std::string &k : *list) {
                if (oiio::Strutil::iequals(k, name)) return k;
            }
        }
        std::vector<std::string> shown(known.begin(),
                                       known.begin() + std::min<size_t>(known.size(), 12));
        if (known.size() > shown.size()) shown.push_back("...");
        throw CliError(kExitUsage, option + " " + name + ": no such colour space in " + in_config +
                                       " (known: " + oiio::Strutil::join(shown, ", ") + ")");
    };
    std::string file = spaces.file;
    if (file.empty()) {
        const char *linear = builtin ? nullptr : config.getColorSpaceNameByRole("scene_linear");
        file = linear ? linear : "linear";
    }
    const std::string tone_name = resolve("--tone-space", spaces.tone);
    const std::string file_name = resolve("--file-space", file);
    auto conversion = std::make_shared<ToneConversion>();
    conversion->to_tone = config.createColorProcessor(file_name, tone_name);
    conversion->to_file = config.createColorProcessor(tone_name, file_name);
    if (!conversion->to_tone || !conversion->to_file) {
        throw CliError(kExitUsage, "--tone-space " + spaces.tone + ": " + in_config +
                                       " has no conversion between " + file_name + " and " +
                                       tone_name + " both ways");
    }
    std::lock_guard<std::mutex> lock(g_tone_mu);
    g_tone = std::move(conversion);
}

}  // namespace dwcli
