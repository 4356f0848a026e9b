// Sample types of image files (see ImageIOSamples.h).

#include "image-module/ImageIOSamples.h"

#include <cstring>

#include <OpenImageIO/half.h>

namespace dwcli {

// Translates between the library's sample types and the four kinds the command keeps pixels in,
// and converts runs of pixels between two byte layouts. Signedness is dropped on the way in: INT8
// becomes k8, which TypeOf turns into UINT8. A type without its own case, such as UINT32 or
// DOUBLE, is treated as float.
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

// Both steps count bytes from one pixel's start to the next and may exceed the samples' own size.
// The bytes in between are left alone in `dst`, which lets the band writer of WriteImageStaged put
// other channels there: four half samples at a step of 12 fill bytes 0 to 7.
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
        // The run is passed as a single row, so `pixels` has to fit an int.
        oiio::convert_image(channels, static_cast<int>(pixels), 1, 1, src, from,
                            static_cast<oiio::stride_t>(src_step), oiio::AutoStride,
                            oiio::AutoStride, dst, to, static_cast<oiio::stride_t>(dst_step),
                            oiio::AutoStride, oiio::AutoStride);
    }
}

}  // namespace dwcli
