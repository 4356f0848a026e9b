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
        extras->compression = CompressionOf(spec);
        extras->metadata = MetadataCarried(spec);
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

}  // namespace dwcli
