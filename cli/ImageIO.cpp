// Image files through OpenImageIO (see ImageIO.h).

#include "ImageIO.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>

#include "Cli.h"
#include "Files.h"
#include "LibraryChatter.h"

namespace dwcli {

namespace {

namespace oiio = OIIO;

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

// Opens a file for reading with alpha left as stored.
std::unique_ptr<oiio::ImageInput> OpenInput(const std::string &path) {
    CaptureLibraryChatter();
    ApplyLibraryLimits();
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
    CheckSize(path, spec.width, spec.height, spec.nchannels);
    ImageHeader h;
    h.width = spec.width;
    h.height = spec.height;
    h.sample = SampleOf(spec.format);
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
            // Samples already in the wanted type, every channel, packed:
            // asked for as the file's own layout, they are decoded straight
            // into the picture instead of through the library's conversion
            // buffer.
            const bool native = spec.tile_width <= 0 && count == channels &&
                                spec.channelformats.empty() && spec.format == read_type &&
                                static_cast<size_t>(xstride) == count * sample_bytes;
            const oiio::TypeDesc band_type = native ? oiio::TypeDesc::UNKNOWN : read_type;
            // Bands of rows (whole rows of tiles in a tiled file), each
            // checked before the next is read: a damaged or truncated file
            // stops at its first bad band, having touched no more of the
            // picture's memory than the rows it really held. (The library's
            // whole-image read would also hold two more copies of the
            // picture while it converts.)
            int band = 64;
            if (spec.tile_width > 0) {
                const int th = std::max(1, spec.tile_height);
                band = std::max(1, 64 / th) * th;
            }
            for (int y = 0; y < h.height; y += band) {
                const int end = std::min(y + band, h.height);
                unsigned char *at = data + row_bytes * static_cast<size_t>(y);
                const bool ok =
                    spec.tile_width > 0
                        ? in->read_tiles(0, 0, spec.x, spec.x + h.width, spec.y + y, spec.y + end,
                                         spec.z, spec.z + 1, 0, count, read_type, at, xstride)
                        : in->read_scanlines(0, 0, spec.y + y, spec.y + end, 0, 0, count,
                                             band_type, at, xstride);
                if (!ok) {
                    throw FileError(path,
                                    "cannot read the pixels (" + OneLine(in->geterror()) + ")");
                }
                if (in->has_error()) {
                    throw FileError(path, "damaged image (" + OneLine(in->geterror()) + ")");
                }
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

        std::vector<unsigned char, UninitAllocator<unsigned char>> raw(pixels * channels *
                                                                      sample_bytes);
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
    WriteImageStaged(path, straight, alpha)->Commit();
}

std::unique_ptr<TempFile> WriteImageStaged(const std::string &path, const Rgba &straight,
                                           AlphaMode alpha) {
    CaptureLibraryChatter();
    // The format follows the final name; the bytes go to a temporary file.
    std::unique_ptr<oiio::ImageOutput> out = oiio::ImageOutput::create(path);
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
    bool ok = out->open(file.temp_path(), spec);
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
    if (file.error() != 0) file.Finish();  // throws the system's reason
    if (!ok) throw FileError(path, "cannot write the image (" + why + ")");
    // A writer without a proxy wrote the file by name, unchecked: it must
    // read back whole before it replaces anything.
    if (!proxied) CheckReadsBack(file.temp_path(), path, px.width, px.height);
    file.Finish();
    return staged;
}

}  // namespace dwcli
