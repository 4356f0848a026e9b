// Images and call names.

#include "runner/Runner.h"

namespace runner {

// ---------------------------------------------------------------- images

size_t PixelBytes(Depth depth) {
    // Four channels per pixel give 4, 8 and 16 bytes. A value outside the enum gives 0, which
    // RenderInto treats as a frame without pixels.
    switch (depth) {
    case Depth::k8: return sizeof(PF_Pixel8);
    case Depth::k16: return sizeof(PF_Pixel16);
    case Depth::k32: return sizeof(PF_PixelFloat);
    }
    return 0;
}

// The format names count the bits of a whole pixel, not of a channel: 8-bit ARGB is 4 x 8 = 32.
PF_PixelFormat PixelFormatOf(Depth depth) {
    switch (depth) {
    case Depth::k8: return PF_PixelFormat_ARGB32;
    case Depth::k16: return PF_PixelFormat_ARGB64;
    case Depth::k32: return PF_PixelFormat_ARGB128;
    }
    return PF_PixelFormat_INVALID;
}

Image::Image(int w, int h, Depth d) : width(w), height(h), depth(d) {
    // Must come before the allocation, since a negative size cast to size_t would become a huge
    // one. Zero is allowed and leaves bytes empty.
    if (w < 0 || h < 0) throw HostError("image size must not be negative");
    bytes.assign(RowBytes() * static_cast<size_t>(h), 0);
}

namespace {
// One body serves both the const and the mutable accessors. It takes a const image and casts that
// away, so the public accessors have to put const back in their return types.
template <typename Pixel>
Pixel &PixelAt(const Image &img, Depth want, int x, int y) {
    // Checked first because a pixel type of another size would step through the row at the wrong
    // stride.
    if (img.depth != want) throw HostError("pixel accessor does not match the image depth");
    if (x < 0 || y < 0 || x >= img.width || y >= img.height)
        throw HostError("pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                        ") outside the image");
    // In a 16-bit image 10 pixels wide, pixel (3, 2) starts at byte 2 x 80 + 3 x 8 = 184.
    const unsigned char *row = img.Row(y);
    return *reinterpret_cast<Pixel *>(const_cast<unsigned char *>(row) +
                                      sizeof(Pixel) * static_cast<size_t>(x));
}
}  // namespace

PF_Pixel8 &Image::Px8(int x, int y) { return PixelAt<PF_Pixel8>(*this, Depth::k8, x, y); }
const PF_Pixel8 &Image::Px8(int x, int y) const {
    return PixelAt<PF_Pixel8>(*this, Depth::k8, x, y);
}
PF_Pixel16 &Image::Px16(int x, int y) { return PixelAt<PF_Pixel16>(*this, Depth::k16, x, y); }
const PF_Pixel16 &Image::Px16(int x, int y) const {
    return PixelAt<PF_Pixel16>(*this, Depth::k16, x, y);
}
PF_PixelFloat &Image::PxF(int x, int y) {
    return PixelAt<PF_PixelFloat>(*this, Depth::k32, x, y);
}
const PF_PixelFloat &Image::PxF(int x, int y) const {
    return PixelAt<PF_PixelFloat>(*this, Depth::k32, x, y);
}

// ---------------------------------------------------------------- calls

const char *CallName(Call call) {
    // Without a default case, compilers that check enum switches can warn when a new Call has no
    // name here.
    switch (call) {
    case Call::kAddParam: return "add_param";
    case Call::kCheckoutParam: return "checkout_param";
    case Call::kCheckinParam: return "checkin_param";
    case Call::kAcquireSuite: return "AcquireSuite";
    case Call::kReleaseSuite: return "ReleaseSuite";
    case Call::kSprintf: return "sprintf";
    case Call::kCheckoutLayer: return "checkout_layer";
    case Call::kCheckoutLayerPixels: return "checkout_layer_pixels";
    case Call::kCheckinLayerPixels: return "checkin_layer_pixels";
    case Call::kCheckoutOutput: return "checkout_output";
    case Call::kGetPixelFormat: return "PF_GetPixelFormat";
    }
    return "?";
}

}  // namespace runner
