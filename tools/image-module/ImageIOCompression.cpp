// The compressions an output may be written with (see ImageIOCompression.h).

#include "image-module/ImageIOCompression.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <OpenImageIO/strutil.h>

namespace dwcli {

namespace {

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

bool LossyFormat(const std::string &format) {
    return format == "jpeg" || format == "webp" || format == "heif";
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
    // 4.5 to 10 times as long for 1 to 9% less (measured in docs/performance.md,
    // PNG compression level).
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

}  // namespace

std::string CompressionOf(const oiio::ImageSpec &spec) {
    std::string compression = oiio::Strutil::lower(spec.get_string_attribute("compression"));
    const float dwa = spec.get_float_attribute("openexr:dwaCompressionLevel", 0.0f);
    if ((compression == "dwaa" || compression == "dwab") && dwa > 0) {
        char level[32];
        std::snprintf(level, sizeof level, ":%g", dwa);
        compression += level;
    }
    return compression;
}

void ChooseCompression(const std::string &format, const std::string &path,
                       const WriteChoices &choices, const FileExtras *extras,
                       oiio::ImageSpec &spec) {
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
    if (choices.quality > 0 && format == "heif") {
        // OpenImageIO's HEIF writer takes its quality from the compression's
        // name alone ("heic:80"; "avif:80" for AV1, which it otherwise picks
        // by a name ending in .avif).
        const bool avif = oiio::Strutil::iends_with(path, ".avif");
        spec.attribute("compression",
                       std::string(avif ? "avif:" : "heic:") + std::to_string(choices.quality));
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

}  // namespace dwcli
