// Image files read (ImageIO.h: ReadImageHeader, ReadImage): the header,
// the pixels as stored, a band of rows at a time, and what the file holds
// beyond them.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "dotweaver/system/Files.h"
#include "image-module/ImageIOCommon.h"
#include "image-module/ImageIOCompression.h"
#include "image-module/ImageIOLimits.h"
#include "image-module/ImageIOMetadata.h"
#include "image-module/ImageIOSamples.h"
#include "image-module/ImageIOToneSpaces.h"
#include "dotweaver/system/LibraryChatter.h"

namespace dwcli {

namespace {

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

}  // namespace

ImageHeader ReadImageHeader(const std::string &path) {
    std::unique_ptr<oiio::ImageInput> in = OpenInput(path);
    return HeaderOf(path, in->spec());
}

namespace {

// An open file being read as stored: its layout and how its samples come
// into the picture.
struct StoredRead {
    StoredRead(const std::string &path_, oiio::ImageInput &in_, const oiio::ImageSpec &spec_)
        : path(path_), in(in_), spec(spec_), h(HeaderOf(path_, spec_)) {}
    const std::string &path;
    oiio::ImageInput &in;
    const oiio::ImageSpec &spec;
    ImageHeader h;
    int channels = 0;
    int src[4] = {-1, -1, -1, -1};  // the file channel of R, G, B, A (ChannelSources)
    std::vector<int> others;        // the channels that are not R, G, B or A
    Sample storage = Sample::k8;    // the picture's samples (half is read as float)
    oiio::TypeDesc read_type;
    size_t sample_bytes = 0;
    size_t pixels = 0;
    // Bands of rows (whole rows of tiles in a tiled file), each checked
    // before the next is read: a damaged or truncated file stops at its
    // first bad band, having touched no more of the picture's memory than
    // the rows it really held. (The library's whole-image read would also
    // hold two more copies of the picture while it converts.)
    int band = 64;
    const void *full = nullptr;  // a full sample, for alpha that the file does not have
};

// A full sample of each type.
const unsigned char kFull8 = 255;
const uint16_t kFull16 = 65535;
const float kFullF = 1.0f;

// Reads rows y to end of the first `count` channels as `type`, `xstride`
// bytes from pixel to pixel, into `at`.
void ReadBand(const StoredRead &r, int y, int end, int count, oiio::TypeDesc type,
              unsigned char *at, oiio::stride_t xstride) {
    const oiio::ImageSpec &spec = r.spec;
    const bool ok =
        spec.tile_width > 0
            ? r.in.read_tiles(0, 0, spec.x, spec.x + r.h.width, spec.y + y, spec.y + end, spec.z,
                              spec.z + 1, 0, count, type, at, xstride)
            : r.in.read_scanlines(0, 0, spec.y + y, spec.y + end, 0, 0, count, type, at, xstride);
    if (!ok) {
        throw FileError(r.path, "cannot read the pixels (" + OneLine(r.in.geterror()) + ")");
    }
    if (r.in.has_error()) {
        throw FileError(r.path, "damaged image (" + OneLine(r.in.geterror()) + ")");
    }
}

// Reads the first `count` channels, `xstride` bytes from pixel to pixel,
// band by band, and closes the file.
void ReadChannels(const StoredRead &r, int count, unsigned char *data, oiio::stride_t xstride) {
    const size_t row_bytes = static_cast<size_t>(xstride) * r.h.width;
    // Samples already in the wanted type, every channel, packed: asked for
    // as the file's own layout, they are decoded straight into the picture
    // instead of through the library's conversion buffer.
    const bool native = r.spec.tile_width <= 0 && count == r.channels &&
                        r.spec.channelformats.empty() && r.spec.format == r.read_type &&
                        static_cast<size_t>(xstride) == count * r.sample_bytes;
    const oiio::TypeDesc band_type = native ? oiio::TypeDesc::UNKNOWN : r.read_type;
    for (int y = 0; y < r.h.height; y += r.band) {
        const int end = std::min(y + r.band, r.h.height);
        ReadBand(r, y, end, count, band_type, data + row_bytes * static_cast<size_t>(y), xstride);
    }
    r.in.close();
}

// Every channel as stored, a band at a time: R, G, B and A into the
// picture, converted to its sample type, and the others into `extras`
// unchanged.
void ReadWithOtherChannels(const StoredRead &r, Rgba *out, FileExtras *extras) {
    const oiio::ImageSpec &spec = r.spec;
    std::vector<size_t> offset(static_cast<size_t>(r.channels));
    size_t native_bytes = 0;
    for (int c = 0; c < r.channels; ++c) {
        offset[c] = native_bytes;
        native_bytes += spec.channelformat(c).size();
    }
    extras->samples.resize(r.pixels * extras->pixel_bytes);
    const size_t w = static_cast<size_t>(r.h.width);
    const size_t sample_bytes = r.sample_bytes;
    // A scan-line band of at most about 16 MB (at least a row); tiles come
    // a row of tiles at a time.
    int band = r.band;
    if (spec.tile_width <= 0) {
        band = static_cast<int>(
            std::max<size_t>(1, std::min<size_t>(band, kBandBytes / (w * native_bytes))));
    }
    std::vector<unsigned char, UninitAllocator<unsigned char>> buf(static_cast<size_t>(band) * w *
                                                                  native_bytes);
    for (int y = 0; y < r.h.height; y += band) {
        const int end = std::min(y + band, r.h.height);
        const size_t n = w * static_cast<size_t>(end - y);
        ReadBand(r, y, end, r.channels, oiio::TypeDesc::UNKNOWN, buf.data(),
                 static_cast<oiio::stride_t>(native_bytes));
        unsigned char *dst = out->bytes.data() + w * y * 4 * sample_bytes;
        for (int c = 0; c < 4; ++c) {
            if (r.src[c] < 0) {
                for (size_t p = 0; p < n; ++p) {
                    std::memcpy(dst + (p * 4 + c) * sample_bytes, r.full, sample_bytes);
                }
                continue;
            }
            ConvertSamples(1, n, buf.data() + offset[r.src[c]], spec.channelformat(r.src[c]),
                           native_bytes, dst + c * sample_bytes, r.read_type, 4 * sample_bytes);
        }
        unsigned char *kept = extras->samples.data() + w * y * extras->pixel_bytes;
        for (size_t p = 0; p < n; ++p) {
            const unsigned char *px = buf.data() + p * native_bytes;
            for (int c : r.others) {
                const size_t size = spec.channelformat(c).size();
                std::memcpy(kept, px + offset[c], size);
                kept += size;
            }
        }
    }
    r.in.close();
}

// RGB with alpha fourth or no alpha (the usual files): straight into the
// picture, four samples apart, with no second copy.
void ReadRgbInPlace(const StoredRead &r, bool alpha_fourth, Rgba *out) {
    ReadChannels(r, alpha_fourth ? 4 : 3, out->bytes.data(),
                 static_cast<oiio::stride_t>(4 * r.sample_bytes));
    if (!alpha_fourth) {
        for (size_t p = 0; p < r.pixels; ++p) {
            std::memcpy(out->bytes.data() + (p * 4 + 3) * r.sample_bytes, r.full, r.sample_bytes);
        }
    }
}

// Any other layout (grey, grey and alpha, alpha elsewhere): every channel
// into a buffer, then R, G, B and A picked from it.
void ReadThroughBuffer(const StoredRead &r, Rgba *out) {
    const size_t sample_bytes = r.sample_bytes;
    std::vector<unsigned char, UninitAllocator<unsigned char>> raw(r.pixels * r.channels *
                                                                  sample_bytes);
    ReadChannels(r, r.channels, raw.data(), static_cast<oiio::stride_t>(r.channels * sample_bytes));
    for (size_t p = 0; p < r.pixels; ++p) {
        const unsigned char *px = raw.data() + p * r.channels * sample_bytes;
        unsigned char *dst = out->bytes.data() + p * 4 * sample_bytes;
        for (int c = 0; c < 4; ++c) {
            const void *from = r.src[c] >= 0 ? px + r.src[c] * sample_bytes : r.full;
            std::memcpy(dst + c * sample_bytes, from, sample_bytes);
        }
    }
}

// What the file holds beyond R, G, B and A: its format, windows,
// compression, metadata and the other channels' names and types.
void DescribeExtras(const StoredRead &r, const std::string &format, FileExtras *extras) {
    const oiio::ImageSpec &spec = r.spec;
    extras->format = format;
    extras->x = spec.x, extras->y = spec.y;
    extras->width = spec.width, extras->height = spec.height;
    extras->full_x = spec.full_x, extras->full_y = spec.full_y;
    extras->full_width = spec.full_width, extras->full_height = spec.full_height;
    extras->compression = CompressionOf(spec);
    extras->metadata = MetadataCarried(spec);
    for (int c : r.others) {
        extras->names.push_back(spec.channel_name(c));
        extras->types.push_back(spec.channelformat(c));
        extras->pixel_bytes += spec.channelformat(c).size();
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
    StoredRead r(path, *in, spec);
    r.channels = spec.nchannels;
    const int alpha = spec.alpha_channel;
    ChannelSources(r.channels, alpha, r.src);
    for (int c = 0; c < r.channels; ++c) {
        if (std::find(r.src, r.src + 4, c) == r.src + 4) r.others.push_back(c);
    }
    if (extras) DescribeExtras(r, format, extras);
    try {
        r.storage = r.h.sample;  // half is read as float
        r.read_type = r.storage == Sample::kHalf ? oiio::TypeDesc::FLOAT : TypeOf(r.storage);
        r.sample_bytes = SampleBytes(r.storage);
        r.pixels = static_cast<size_t>(r.h.width) * r.h.height;
        if (spec.tile_width > 0) {
            const int th = std::max(1, spec.tile_height);
            r.band = std::max(1, 64 / th) * th;
        }
        r.full = r.storage == Sample::k8    ? static_cast<const void *>(&kFull8)
                 : r.storage == Sample::k16 ? static_cast<const void *>(&kFull16)
                                            : static_cast<const void *>(&kFullF);

        Rgba out(r.h.width, r.h.height, r.storage);
        const bool alpha_fourth = r.channels >= 4 && alpha == 3;
        if (extras && !r.others.empty()) {
            ReadWithOtherChannels(r, &out, extras);
        } else if (r.channels >= 3 && (alpha_fourth || alpha < 0 || alpha >= r.channels)) {
            ReadRgbInPlace(r, alpha_fourth, &out);
        } else {
            ReadThroughBuffer(r, &out);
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

}  // namespace dwcli
