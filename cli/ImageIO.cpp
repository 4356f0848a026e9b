// Image files through OpenImageIO (see ImageIO.h).

#include "ImageIO.h"

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>

#include <OpenImageIO/imageio.h>

#include "Cli.h"
#include "Files.h"

namespace dwcli {

namespace {

namespace oiio = OIIO;

// Largest picture read: a side of 65536 pixels and 2^28 pixels in all.
constexpr int kMaxSide = 65536;
constexpr int64_t kMaxPixels = int64_t(1) << 28;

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

// libpng prints some of its errors on stdio's stderr before OpenImageIO
// hands them back as its own error text; the command reports every failure
// itself, in one line. Where the C library lets the stdio stream be
// replaced (glibc), the libraries' stdio chatter goes to the null device.
// Our own messages use MessageStream() and std::cerr, both bound to the
// original stream before main, and raw writes to the error descriptor
// (crash reports) are untouched.
void QuietLibraryChatter() {
#if defined(__GLIBC__)
    static std::once_flag once;
    std::call_once(once, [] {
        if (FILE *null = std::fopen("/dev/null", "w")) stderr = null;
    });
#endif
}

std::string SizeText(int64_t w, int64_t h) { return std::to_string(w) + "x" + std::to_string(h); }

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
    const int64_t w = be32(16), h = be32(20);
    if (w > kMaxSide || h > kMaxSide || w * h > kMaxPixels) {
        throw FileError(path, "the image is too large (" + SizeText(w, h) + ")");
    }
}

// Opens a file for reading with alpha left as stored.
std::unique_ptr<oiio::ImageInput> OpenInput(const std::string &path) {
    QuietLibraryChatter();
    if (!FileExists(path)) throw FileError(path, "no such file");
    CheckPngHeader(path);
    oiio::ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);
    std::unique_ptr<oiio::ImageInput> in = oiio::ImageInput::open(path, &config);
    if (!in) {
        std::string why = oiio::geterror();
        throw FileError(path, "cannot read this file as an image (" + OneLine(why) + ")");
    }
    return in;
}

ImageHeader HeaderOf(const std::string &path, const oiio::ImageSpec &spec) {
    if (spec.deep) throw FileError(path, "deep images are not supported");
    if (spec.depth > 1) throw FileError(path, "volume images are not supported");
    if (spec.width <= 0 || spec.height <= 0 || spec.nchannels <= 0) {
        throw FileError(path, "the image has no pixels");
    }
    if (spec.width > kMaxSide || spec.height > kMaxSide ||
        int64_t(spec.width) * spec.height > kMaxPixels) {
        throw FileError(path, "the image is too large (" + SizeText(spec.width, spec.height) + ")");
    }
    ImageHeader h;
    h.width = spec.width;
    h.height = spec.height;
    h.sample = SampleOf(spec.format);
    return h;
}

}  // namespace

bool FileImagesAvailable() { return true; }

ImageHeader ReadImageHeader(const std::string &path) {
    std::unique_ptr<oiio::ImageInput> in = OpenInput(path);
    return HeaderOf(path, in->spec());
}

namespace {

// The pixels as stored; *associated tells whether the file's colour is
// multiplied by its alpha (OpenEXR's always is; a TIFF says which).
Rgba ReadAsStored(const std::string &path, bool *associated) {
    std::unique_ptr<oiio::ImageInput> in = OpenInput(path);
    const oiio::ImageSpec spec = in->spec();
    const std::string format = in->format_name();
    *associated = spec.alpha_channel >= 0 &&
                  (format == "openexr" ||
                   (format == "tiff" && spec.get_int_attribute("oiio:UnassociatedAlpha", 0) == 0));
    const ImageHeader h = HeaderOf(path, spec);
    if (spec.nchannels > 64) throw FileError(path, "too many channels");
    const int channels = spec.nchannels;
    const int alpha = spec.alpha_channel;
    try {
        const Sample storage = h.sample;  // half is read as float
        const oiio::TypeDesc read_type =
            storage == Sample::kHalf ? oiio::TypeDesc::FLOAT : TypeOf(storage);
        const size_t sample_bytes = SampleBytes(storage);
        const size_t pixels = static_cast<size_t>(h.width) * h.height;
        // Reads the first `count` channels, `xstride` bytes from pixel to
        // pixel. Scanline files are read in bands of rows: the library's
        // whole-image read would hold two more copies of the picture while
        // it converts.
        auto read = [&](int count, unsigned char *data, oiio::stride_t xstride) {
            const size_t row_bytes = static_cast<size_t>(xstride) * h.width;
            bool ok = true;
            if (spec.tile_width > 0) {
                ok = in->read_image(0, 0, 0, count, read_type, data, xstride);
            } else {
                // Samples already in the wanted type, every channel, packed:
                // asked for as the file's own layout, they are decoded
                // straight into the picture instead of through the
                // library's conversion buffer.
                const bool native = count == channels && spec.channelformats.empty() &&
                                    spec.format == read_type &&
                                    static_cast<size_t>(xstride) == count * sample_bytes;
                const oiio::TypeDesc band_type = native ? oiio::TypeDesc::UNKNOWN : read_type;
                constexpr int kBand = 64;
                for (int y = 0; ok && y < h.height; y += kBand) {
                    const int end = std::min(y + kBand, h.height);
                    ok = in->read_scanlines(0, 0, spec.y + y, spec.y + end, 0, 0, count, band_type,
                                            data + row_bytes * static_cast<size_t>(y), xstride);
                }
            }
            if (!ok) {
                throw FileError(path, "cannot read the pixels (" + OneLine(in->geterror()) + ")");
            }
            if (in->has_error()) {
                throw FileError(path, "damaged image (" + OneLine(in->geterror()) + ")");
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

        std::vector<unsigned char> raw(pixels * channels * sample_bytes);
        read(channels, raw.data(), static_cast<oiio::stride_t>(channels * sample_bytes));
        // Which file channel feeds R, G, B and A (-1: alpha reads as full).
        // Grey files feed all three colours from channel 0.
        int src[4];
        if (channels < 3) {
            src[0] = src[1] = src[2] = 0;
            src[3] = channels == 2 && alpha == 1 ? 1 : -1;
        } else {
            src[0] = 0, src[1] = 1, src[2] = 2;
            src[3] = alpha >= 3 && alpha < channels ? alpha : -1;
        }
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

Rgba ReadImage(const std::string &path, AlphaMode alpha) {
    bool associated = false;
    Rgba px = ReadAsStored(path, &associated);
    if (alpha == AlphaMode::kPremultiplied || (alpha == AlphaMode::kAuto && associated)) {
        Unpremultiply(px);
    }
    return px;
}

void CheckImageOutputName(const std::string &path) {
    std::unique_ptr<oiio::ImageOutput> out = oiio::ImageOutput::create(path);
    if (!out) {
        oiio::geterror();  // clear it
        throw CliError(kExitUsage, path + ": no image format is known for this file name");
    }
}

void WriteImage(const std::string &path, const Rgba &straight, AlphaMode alpha) {
    QuietLibraryChatter();
    const std::string temp = TempPathBeside(path);
    std::unique_ptr<oiio::ImageOutput> out = oiio::ImageOutput::create(temp);
    if (!out) {
        throw FileError(path, "no image format is known for this file name (" +
                                  OneLine(oiio::geterror()) + ")");
    }
    const int channels = out->supports("alpha") ? 4 : 3;
    // OpenEXR's colour is associated by definition.
    const bool associated = channels == 4 && alpha != AlphaMode::kStraight &&
                            std::string(out->format_name()) == "openexr";
    Rgba multiplied;
    if (associated) {
        try {
            multiplied = Rgba(straight.width, straight.height, straight.sample);
        } catch (const std::bad_alloc &) {
            throw FileError(path, "not enough memory to write the image");
        }
        Premultiply(straight, multiplied);
    }
    const Rgba &px = associated ? multiplied : straight;
    oiio::ImageSpec spec(px.width, px.height, channels, TypeOf(px.sample));
    spec.alpha_channel = channels == 4 ? 3 : -1;
    if (!associated) spec.attribute("oiio:UnassociatedAlpha", 1);
    const oiio::TypeDesc data_type =
        px.sample == Sample::kHalf ? oiio::TypeDesc::FLOAT : TypeOf(px.sample);
    const oiio::stride_t xstride = static_cast<oiio::stride_t>(4 * SampleBytes(px.sample));

    bool ok = out->open(temp, spec);
    std::string why;
    if (!ok) {
        why = OneLine(out->geterror());
    } else {
        ok = out->write_image(data_type, px.bytes.data(), xstride);
        if (!ok) why = OneLine(out->geterror());
        const bool closed = out->close();
        if (ok && !closed) {
            ok = false;
            why = OneLine(out->geterror());
        }
    }
    out.reset();
    if (!ok) {
        RemoveQuietly(temp);
        throw FileError(path, "cannot write the image (" + why + ")");
    }
    if (!ReplaceFile(temp, path, &why)) {
        RemoveQuietly(temp);
        throw FileError(path, why);
    }
}

}  // namespace dwcli
