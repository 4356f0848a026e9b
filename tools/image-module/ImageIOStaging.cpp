// How a writer's bytes reach the temporary file (see ImageIOStaging.h).

#include "image-module/ImageIOStaging.h"

#include <algorithm>
#include <memory>
#include <vector>

#include <OpenImageIO/strutil.h>

namespace dwcli {

// Chooses how a writer's bytes travel and checks the files that did not go through the proxy.
// WriteImageStaged asks TakesProxy once the spec holds its metadata, since the answer for TIFF
// depends on the attributes, and calls CheckReadsBack after the writer has closed the file.
bool TakesProxy(const oiio::ImageOutput &out, const oiio::ImageSpec &spec) {
    if (!out.supports("ioproxy")) return false;
    if (std::string(out.format_name()) != "tiff") return true;
    for (const oiio::ParamValue &p : spec.extra_attribs) {
        const std::string name = p.name().string();
        if (oiio::Strutil::istarts_with(name, "Exif:") || oiio::Strutil::istarts_with(name, "GPS:")) {
            return false;
        }
    }
    return true;
}

void CheckReadsBack(const std::string &temp, const std::string &path, int width, int height) {
    std::unique_ptr<oiio::ImageInput> in = oiio::ImageInput::open(temp);
    bool ok = in && in->spec().width == width && in->spec().height == height;
    const int channels = in ? in->spec().nchannels : 0;
    std::vector<float> band;
    constexpr int kBand = 16;
    // The pixels are decoded only to see whether decoding succeeds. A null `in` leaves `ok` false,
    // so the loop never touches it; the last band is cut short, 40 rows being read as 16, 16 and
    // 8.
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

}  // namespace dwcli
