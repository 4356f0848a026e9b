// The pixel depth of a frame: one call with the pixel type its format stores.
#pragma once

#include <type_traits>

#include "hostapi/HostApi.h"

namespace dwcore {

// An empty value that carries a pixel type: `typename decltype(tag)::Pixel`.
template <class P>
struct PixelTag {
    typedef P Pixel;
};

// fn(PixelTag<Pixel>()) for the pixel type of `format`: 32-bit float for
// ARGB128, 16-bit for ARGB64, 8-bit for every other value.
template <class Fn>
inline decltype(auto) WithPixelType(PF_PixelFormat format, Fn &&fn) {
    if (format == PF_PixelFormat_ARGB128) return fn(PixelTag<PF_PixelFloat>());
    if (format == PF_PixelFormat_ARGB64) return fn(PixelTag<PF_Pixel16>());
    return fn(PixelTag<PF_Pixel8>());
}

// Whether `format` stores pixels of type Pixel.
template <class Pixel>
inline bool StoresPixel(PF_PixelFormat format) {
    return WithPixelType(format, [](auto tag) {
        return std::is_same<typename decltype(tag)::Pixel, Pixel>::value;
    });
}

}  // namespace dwcore
