// Image files written (ImageIO.h: CheckImageOutputName, WriteImage,
// WriteImageStaged): the picture, with what the output's format keeps of
// the file it was rendered from, through a temporary file.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <OpenImageIO/strutil.h>

#include "dotweaver/system/Files.h"
#include "image-module/ImageIOCommon.h"
#include "image-module/ImageIOCompression.h"
#include "image-module/ImageIOMetadata.h"
#include "image-module/ImageIOSamples.h"
#include "image-module/ImageIOStaging.h"
#include "image-module/ImageIOToneSpaces.h"
#include "dotweaver/system/LibraryChatter.h"

namespace dwcli {

// Writes a picture with straight alpha to a temporary file in the format its final name calls for.
// WriteImageStaged picks the writer, prepares the pixels, settles what can be kept of the source
// file, fills the spec, writes, and returns the finished but uncommitted file; WriteImage commits
// it at once. The spec has to be complete before the proxy is chosen and the file opened.
// CheckImageOutputName creates the same kind of writer merely to learn whether the name has a
// format, and opens nothing.
void CheckImageOutputName(const std::string &path) {
    std::unique_ptr<oiio::ImageOutput> out = oiio::ImageOutput::create(path);
    if (!out) {
        oiio::geterror();  // clear it
        throw CliError(kExitUsage, path + ": no image format is known for this file name");
    }
}

// When staging throws, Commit is not reached.
void WriteImage(const std::string &path, const Rgba &straight, const WriteChoices &choices,
                const FileExtras *extras, std::string *lost) {
    WriteImageStaged(path, straight, choices, extras, lost)->Commit();
}

namespace {

// Rounds down for negative values too, where plain division would round toward zero: -5 by 2 gives
// -3, not -2. Window origins can be negative. The divisor must be positive.
int FloorDiv(int v, int f) { return v >= 0 ? v / f : -((-v + f - 1) / f); }
// Rounds up for values from zero, 5 by 2 giving 3. The sum is made in 64 bits so that it cannot
// overflow.
int CeilDiv(int v, int f) { return static_cast<int>((static_cast<int64_t>(v) + f - 1) / f); }

std::string WindowText(int x, int y, int w, int h) {
    return std::to_string(x) + "," + std::to_string(y) + " " + SizeText(w, h);
}

}  // namespace

// The caller owns the returned file and must Commit it. `extras` and `lost` may be null; `lost` is
// set before anything is written, so it can hold text even if the write then fails.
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
    const bool grey = choices.grey_bits > 0;
    // The picture has four samples per pixel in memory whatever the file takes. A grey plate uses
    // the first of them, and a format without alpha the first three.
    const int channels = grey ? 1 : out->supports("alpha") ? 4 : 3;
    // OpenEXR's colour is associated by definition.
    const bool associated =
        channels == 4 && choices.alpha != AlphaMode::kStraight && format == "openexr";
    // A plate holds ink coverage, not colour: no tone conversion.
    const std::shared_ptr<const ToneConversion> tone =
        grey ? std::shared_ptr<const ToneConversion>() : Tone();
    Rgba work;
    // A copy is made only when the samples must change, as `straight` belongs to the caller;
    // otherwise it is written directly.
    if (associated || tone) {
        try {
            work = Rgba(straight.width, straight.height, straight.sample);
        } catch (const std::bad_alloc &) {
            throw FileError(path, "not enough memory to write the image");
        }
        if (tone) {
            std::memcpy(work.bytes.data(), straight.bytes.data(), straight.bytes.size());
            // Conversion comes before premultiplying because a tone curve is not linear: a colour
            // of 0.8 at alpha 0.5 has to be converted as 0.8, not as 0.4.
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
    // The source's channels and windows are usable only if its size, reduced by `f` and rounded
    // up, is the picture's: 1001 wide at 2 needs 501. This is also false for null extras, which
    // guards the uses of `extras` that depend on it below.
    const bool fits = extras && CeilDiv(extras->width, f) == px.width &&
                      CeilDiv(extras->height, f) == px.height;
    bool keep_channels = false, keep_windows = false;
    if (fits && !extras->names.empty() && out->supports("nchannels")) {
        // A format with one sample type for the whole file can take the other channels only if
        // each already has the picture's type; a float depth channel beside half colour is left
        // out.
        keep_channels = out->supports("channelformats") ||
                        std::all_of(extras->types.begin(), extras->types.end(),
                                    [&](oiio::TypeDesc t) { return t == file_type; });
    }
    // True when the windows say something: they differ from each other, or the data window does
    // not start at 0,0. A source with both windows 1920x1080 at 0,0 has nothing to keep or report.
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
    // The picture's channels come first and the others after them, the same order in which
    // `write_with_extras` lays out each pixel.
    oiio::ImageSpec spec(px.width, px.height, channels + extra_count, file_type);
    spec.alpha_channel = channels == 4 ? 3 : -1;
    if (keep_channels) {
        bool mixed = false;
        for (int i = 0; i < extra_count; ++i) {
            spec.channelnames[channels + i] = extras->names[i];
            mixed = mixed || extras->types[i] != file_type;
        }
        // Per-channel types are given only when they differ, and then for every channel: RGBA with
        // two others makes six entries.
        if (mixed) {
            spec.channelformats.assign(static_cast<size_t>(channels), file_type);
            spec.channelformats.insert(spec.channelformats.end(), extras->types.begin(),
                                       extras->types.end());
        }
    }
    if (keep_windows) {
        // Origins round down and sizes up, so a reduced window still covers the original: x -5
        // becomes -3 and a width of 1001 becomes 501 at 2. The data window's size is already
        // right, since `fits` matched it to the picture's.
        spec.x = FloorDiv(extras->x, f), spec.y = FloorDiv(extras->y, f);
        spec.full_x = FloorDiv(extras->full_x, f), spec.full_y = FloorDiv(extras->full_y, f);
        spec.full_width = CeilDiv(extras->full_width, f);
        spec.full_height = CeilDiv(extras->full_height, f);
    }
    if (extras) PutMetadata(extras->metadata, format, f, spec);
    ChooseCompression(format, path, choices, extras, spec);
    // Tells the writer that the colour is not multiplied by alpha.
    if (!associated && !grey) spec.attribute("oiio:UnassociatedAlpha", 1);
    if (choices.grey_bits == 1) spec.attribute("oiio:BitsPerSample", 1);
    // Set after the metadata, so a chosen resolution replaces one PutMetadata may have put in the
    // spec.
    if (choices.dpi > 0) {
        spec.attribute("XResolution", static_cast<float>(choices.dpi));
        spec.attribute("YResolution", static_cast<float>(choices.dpi));
        spec.attribute("ResolutionUnit", "in");
    }
    // Describes the samples in memory, not in the file: half is held as float and converted on
    // writing.
    const oiio::TypeDesc data_type =
        px.sample == Sample::kHalf ? oiio::TypeDesc::FLOAT : TypeOf(px.sample);
    const size_t sample_bytes = SampleBytes(px.sample);
    // Steps over all four samples, so a file with fewer channels skips the rest: for 8-bit RGB the
    // step is 4 bytes and the fourth is ignored.
    const oiio::stride_t xstride = static_cast<oiio::stride_t>(4 * sample_bytes);

    auto staged = std::make_unique<TempFile>(path);
    TempFile &file = *staged;
    // Most writers take their bytes through a proxy: every write is then
    // checked here (TempFile), whatever the library does with the result.
    const bool proxied = TakesProxy(*out, spec);
    TempFileProxy proxy(file);
    if (proxied) {
        // The attribute's value is the pointer itself, so the address of a pointer variable is
        // passed. The proxy must exist for as long as the writer uses it.
        oiio::Filesystem::IOProxy *io = &proxy;
        spec.attribute("oiio:ioproxy", oiio::TypeDesc::PTR, &io);
    }
    // With the other channels, a band of rows at a time in the file's own
    // layout: the picture's channels converted to the file's type, then
    // the others as read (the top-left pixel of each block of a proxy).
    auto write_with_extras = [&]() -> bool {
        const size_t w = static_cast<size_t>(px.width);
        const size_t out_pixel = channels * file_type.size() + extras->pixel_bytes;
        // As many rows as fit in kBandBytes, from 1 to 64. At 32000 pixels of 40 bytes a row takes
        // 1280000 bytes, giving 13 rows; at 4000 pixels of 12 bytes 349 would fit and 64 are used.
        // A row larger than the limit still goes alone.
        const int band = static_cast<int>(
            std::max<size_t>(1, std::min<size_t>(64, kBandBytes / (w * out_pixel))));
        std::vector<unsigned char, UninitAllocator<unsigned char>> buf(band * w * out_pixel);
        for (int y = 0; y < px.height; y += band) {
            const int end = std::min(y + band, px.height);
            // Fills the front of each output pixel; the loop below fills the remaining
            // `pixel_bytes`.
            ConvertSamples(channels, w * static_cast<size_t>(end - y),
                           px.bytes.data() + w * y * 4 * sample_bytes, data_type,
                           4 * sample_bytes, buf.data(), file_type, out_pixel);
            for (int r = y; r < end; ++r) {
                // Output row r and column x come from source row r * f and column x * f. The size
                // match in `fits` keeps this inside the samples: a height of 5 at 2 gives three
                // rows, taken from 0, 2 and 4.
                const unsigned char *from =
                    extras->samples.data() +
                    static_cast<size_t>(r) * f * extras->width * extras->pixel_bytes;
                unsigned char *to = buf.data() + (r - y) * w * out_pixel + channels * file_type.size();
                for (size_t x = 0; x < w; ++x) {
                    std::memcpy(to + x * out_pixel, from + x * f * extras->pixel_bytes,
                                extras->pixel_bytes);
                }
            }
            // UNKNOWN says the buffer is already in the file's own types, channel by channel, so
            // nothing is converted. Rows are counted from the data window's origin.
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
        // Closed even after a failed write. Closing can itself write, so its result counts, but an
        // earlier failure keeps its own reason.
        const bool closed = out->close();
        if (ok && !closed) {
            ok = false;
            why = OneLine(out->geterror());
        }
    }
    // The writer goes first, while the proxy it may point to still exists; the proxy is declared
    // later and would otherwise be destroyed before it.
    out.reset();
    // Checked before `ok`, because the proxy reports failed writes to the library as done: `ok`
    // can be true here although the disk was full.
    if (file.error() != 0) file.Finish();  // throws the system's reason
    if (!ok) throw FileError(path, "cannot write the image (" + why + ")");
    // A writer without a proxy wrote the file by name, unchecked: it must
    // read back whole before it replaces anything.
    if (!proxied) CheckReadsBack(file.temp_path(), path, px.width, px.height);
    file.Finish();
    return staged;
}

}  // namespace dwcli
