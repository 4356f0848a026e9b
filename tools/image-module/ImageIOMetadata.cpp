// A file's attributes carried through (see ImageIOMetadata.h).

#include "image-module/ImageIOMetadata.h"

#include <algorithm>
#include <vector>

#include <OpenImageIO/strutil.h>

#include "image-module/ImageIOCommon.h"

namespace dwcli {

namespace {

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
// strips, planes, MIP-maps, thumbnails), nor the program that wrote it
// (Software, and its IPTC copies, which a JPEG's reader gives back as
// Software).
bool CarriedOnRead(const std::string &name) {
    static const char *const kDropped[] = {
        "compression",          "openexr:dwaCompressionLevel", "openexr:lineOrder",
        "openexr:chunkCount",   "openexr:roundingmode",       "textureformat",
        "wrapmodes",            "planarconfig",               "tiff:compression",
        "tiff:RowsPerStrip",    "tiff:PhotometricInterpretation",
        "tiff:PlanarConfiguration", "tiff:ColorSpace",        "Software",
        "IPTC:OriginatingProgram",  "IPTC:ProgramVersion",
    };
    if (StartsWith(name, "oiio:") || StartsWith(name, "thumbnail_")) return false;
    for (const char *d : kDropped) {
        if (oiio::Strutil::iequals(name, d)) return false;
    }
    return true;
}

}  // namespace

oiio::ParamValueList MetadataCarried(const oiio::ImageSpec &spec) {
    oiio::ParamValueList kept;
    for (const oiio::ParamValue &p : spec.extra_attribs) {
        if (CarriedOnRead(p.name().string())) kept.push_back(p);
    }
    return kept;
}

void PutMetadata(const oiio::ParamValueList &metadata, const std::string &format, int downsample,
                 oiio::ImageSpec &spec) {
    // The file's metadata, but another format's own attributes, and sizes
    // that a proxy no longer has.
    for (const oiio::ParamValue &p : metadata) {
        const std::string name = p.name().string();
        const std::string owner = AttributeFormat(name);
        if (!owner.empty() && owner != format) continue;
        if (downsample > 1 && (oiio::Strutil::iends_with(name, "PixelXDimension") ||
                               oiio::Strutil::iends_with(name, "PixelYDimension"))) {
            continue;
        }
        spec.attribute(name, p.type(), p.data());
    }
}

}  // namespace dwcli
