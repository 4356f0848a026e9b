// A file's attributes carried through (see ImageIOMetadata.h).

#include "ImageIOMetadata.h"

#include <algorithm>
#include <vector>

#include <OpenImageIO/strutil.h>

#include "ImageIOCommon.h"

namespace dwcli {

namespace {

bool StartsWith(const std::string &s, const char *prefix) {
    return oiio::Strutil::istarts_with(s, prefix);
}

}  // namespace

// The text before the first colon is lowercased and must equal a whole entry of the library's
// format list, so "OpenEXR:x" yields "openexr". A name without a colon yields empty.
std::string AttributeFormat(const std::string &name) {
    const size_t colon = name.find(':');
    if (colon == std::string::npos) return std::string();
    const std::string prefix = oiio::Strutil::lower(name.substr(0, colon));
    // The list comes from the OpenImageIO in use, so a format it was built without counts as no
    // format here.
    const std::vector<std::string> formats =
        oiio::Strutil::splits(oiio::get_string_attribute("format_list"), ",");
    return std::find(formats.begin(), formats.end(), prefix) != formats.end() ? prefix
                                                                               : std::string();
}

bool CarriedOnRead(const std::string &name) {
    // These are compared as whole names, ignoring case; the two prefixes tested below drop whole
    // families, such as thumbnail_width. Anything matching neither is carried.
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

}  // namespace dwcli
