/*
 * Converts pictures between the RGBA order of files and streams and the ARGB order of the host,
 * and shrinks host pictures by a whole factor. ToHost and FromHost rely on ToWorld and FromWorld,
 * which walk the rows and call the row converters. These switch on the two value types once per
 * row and then run a template loop made for that pair, so no type is tested per pixel. WorldMemory
 * keeps its shape apart from its allocated size: shape it first, reserve what is needed, then take
 * a view.
 */
#include "dotweaver/pipeline/Pixels.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

namespace dwcli {

using runner::Depth;
using runner::Image;

const char *SampleName(Sample s) {
    switch (s) {
    case Sample::k8: return "8-bit";
    case Sample::k16: return "16-bit";
    case Sample::kHalf: return "half float";
    case Sample::kFloat: return "float";
    }
    return "?";
}

size_t SampleBytes(Sample s) {
    switch (s) {
    case Sample::k8: return 1;
    case Sample::k16: return 2;
    default: return 4;
    }
}

Rgba::Rgba(int w, int h, Sample s) : width(w), height(h), sample(s) {
    bytes.resize(SampleCount() * SampleBytes(s));
}

void Rgba::Reshape(int w, int h, Sample s) {
    width = w, height = h, sample = s;
    // Width and height must be set before this line, because SampleCount reads them.
    bytes.resize(SampleCount() * SampleBytes(s));
}

Depth NaturalDepth(Sample s) {
    switch (s) {
    case Sample::k8: return Depth::k8;
    case Sample::k16: return Depth::k16;
    default: return Depth::k32;
    }
}

Sample OutputSample(Depth d, Sample input) {
    switch (d) {
    case Depth::k8: return Sample::k8;
    case Depth::k16: return Sample::k16;
    // Only a 32-bit render looks at the input type: half goes back to half, while 8-bit, 16-bit
    // and float input come out as float.
    case Depth::k32: return input == Sample::kHalf ? Sample::kHalf : Sample::kFloat;
    }
    return Sample::k8;
}

namespace {

// Unit-range float to an integer scale, rounded; NaN reads as 0.
uint32_t Quantise(float f, uint32_t full) {
    // A negated test, so that NaN, for which f > 0 is false, goes to 0 together with the
    // negatives.
    if (!(f > 0.0f)) return 0;
    // Must precede the cast, because converting infinity or another value beyond uint32_t's range
    // is undefined. Below it, 0.5 at full 255 is 127.5 + 0.5, giving 128.
    if (f >= 1.0f) return full;
    return static_cast<uint32_t>(static_cast<double>(f) * full + 0.5);
}

// Adding 32767, just under half the divisor, rounds to nearest: 128 gives 0 and 129 gives 1. A
// byte widened by 257 comes back exactly, as 257 * 255 is 65535.
uint8_t File16To8(uint32_t v) { return static_cast<uint8_t>((v * 255u + 32767u) / 65535u); }

template <typename A, typename B>
constexpr bool kSame = std::is_same<A, B>::value;

// A file sample (uint8_t, uint16_t or float) to a host channel of type D.
template <typename S, typename D>
D ToHostValue(S v) {
    if constexpr (kSame<D, uint8_t>) {
        if constexpr (kSame<S, uint8_t>) return v;
        else if constexpr (kSame<S, uint16_t>) return File16To8(v);
        else return static_cast<uint8_t>(Quantise(v, 255));
    } else if constexpr (kSame<D, uint16_t>) {
        // Multiplying by 257 spreads 0..255 exactly over 0..65535, so both integer types share one
        // scaling: 128 becomes 32896, then 16448, and 255 ends at 32768.
        if constexpr (kSame<S, uint8_t>) return File16ToHost(v * 257u);
        else if constexpr (kSame<S, uint16_t>) return File16ToHost(v);
        else return static_cast<uint16_t>(Quantise(v, 32768));
    } else {
        // Integers are scaled so that full becomes 1.0; a float passes untouched, so values below
        // 0 or above 1 survive into a float world.
        if constexpr (kSame<S, uint8_t>) return v / 255.0f;
        else if constexpr (kSame<S, uint16_t>) return v / 65535.0f;
        else return v;
    }
}

// A host channel of type H to a file sample of type S.
template <typename H, typename S>
S FromHostValue(H a) {
    if constexpr (kSame<H, uint8_t>) {
        if constexpr (kSame<S, uint8_t>) return a;
        else if constexpr (kSame<S, uint16_t>) return static_cast<uint16_t>(a * 257u);
        else return a / 255.0f;
    } else if constexpr (kSame<H, uint16_t>) {
        if constexpr (kSame<S, float>) {
            // Not capped: a host value above 32768 becomes a float above 1.0, whereas the integer
            // branch below stops at full scale.
            return a / 32768.0f;
        } else {
            // 8-bit output also goes through the file scale: 16384 becomes 32768 and then 128.
            const uint16_t v = Host16ToFile(a);
            if constexpr (kSame<S, uint8_t>) return File16To8(v);
            else return v;
        }
    } else {
        if constexpr (kSame<S, uint8_t>) return static_cast<uint8_t>(Quantise(a, 255));
        else if constexpr (kSame<S, uint16_t>) return static_cast<uint16_t>(Quantise(a, 65535));
        else return a;
    }
}

// RGBA in, ARGB out; a pixel is read whole before it is written, so the
// two may share memory when the pixel sizes are equal.
template <typename S, typename D>
void ToHostRowT(const unsigned char *src, size_t n, unsigned char *dst) {
    if constexpr (kSame<S, uint8_t> && kSame<D, uint8_t>) {
        for (size_t p = 0; p < n; ++p) {  // R G B A -> A R G B: a rotation of the word
            uint32_t w;
            std::memcpy(&w, src + 4 * p, 4);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
            w = (w >> 8) | (w << 24);
#else
            // On a little-endian machine R is the low byte: 0x44332211 becomes 0x33221144, which
            // lies in memory as 44 11 22 33, alpha first.
            w = (w << 8) | (w >> 24);
#endif
            std::memcpy(dst + 4 * p, &w, 4);
        }
    } else {
        for (size_t p = 0; p < n; ++p) {
            S c[4];
            // memcpy lets rows start at any address, whatever S's alignment, and the local copy
            // frees the source pixel to be overwritten. If output pixels were larger, working in
            // place would overwrite pixels not yet read.
            std::memcpy(c, src + p * sizeof c, sizeof c);
            const D o[4] = {ToHostValue<S, D>(c[3]), ToHostValue<S, D>(c[0]),
                            ToHostValue<S, D>(c[1]), ToHostValue<S, D>(c[2])};
            std::memcpy(dst + p * sizeof o, o, sizeof o);
        }
    }
}

template <typename H, typename S>
void FromHostRowT(const unsigned char *src, size_t n, unsigned char *dst) {
    if constexpr (kSame<H, uint8_t> && kSame<S, uint8_t>) {
        for (size_t p = 0; p < n; ++p) {  // A R G B -> R G B A
            uint32_t w;
            std::memcpy(&w, src + 4 * p, 4);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
            w = (w << 8) | (w >> 24);
#else
            // The opposite rotation to ToHostRowT: the low byte, alpha, moves to the top.
            w = (w >> 8) | (w << 24);
#endif
            std::memcpy(dst + 4 * p, &w, 4);
        }
    } else {
        for (size_t p = 0; p < n; ++p) {
            H c[4];
            std::memcpy(c, src + p * sizeof c, sizeof c);
            const S o[4] = {FromHostValue<H, S>(c[1]), FromHostValue<H, S>(c[2]),
                            FromHostValue<H, S>(c[3]), FromHostValue<H, S>(c[0])};
            std::memcpy(dst + p * sizeof o, o, sizeof o);
        }
    }
}

template <typename S>
void ToHostRowS(const unsigned char *src, size_t n, Depth d, unsigned char *dst) {
    switch (d) {
    case Depth::k8: ToHostRowT<S, uint8_t>(src, n, dst); break;
    case Depth::k16: ToHostRowT<S, uint16_t>(src, n, dst); break;
    case Depth::k32: ToHostRowT<S, float>(src, n, dst); break;
    }
}

template <typename H>
void FromHostRowH(const unsigned char *src, size_t n, Sample s, unsigned char *dst) {
    switch (s) {
    case Sample::k8: FromHostRowT<H, uint8_t>(src, n, dst); break;
    case Sample::k16: FromHostRowT<H, uint16_t>(src, n, dst); break;
    default: FromHostRowT<H, float>(src, n, dst); break;
    }
}

}  // namespace

void RgbaRowToHost(const unsigned char *src, Sample s, size_t pixels, Depth depth,
                   unsigned char *dst) {
    switch (s) {
    case Sample::k8: ToHostRowS<uint8_t>(src, pixels, depth, dst); break;
    case Sample::k16: ToHostRowS<uint16_t>(src, pixels, depth, dst); break;
    default: ToHostRowS<float>(src, pixels, depth, dst); break;
    }
}

void HostRowToRgba(const unsigned char *src, Depth depth, size_t pixels, Sample s,
                   unsigned char *dst) {
    switch (depth) {
    case Depth::k8: FromHostRowH<uint8_t>(src, pixels, s, dst); break;
    case Depth::k16: FromHostRowH<uint16_t>(src, pixels, s, dst); break;
    case Depth::k32: FromHostRowH<float>(src, pixels, s, dst); break;
    }
}

Image ToHost(const Rgba &in, Depth depth) {
    Image out(in.width, in.height, depth);
    ToWorld(in, runner::WorldBuffer{out.bytes.data(), out.RowBytes(), in.width, in.height, depth});
    return out;
}

// Takes the width and row count from the picture, and only the address, spacing and depth from the
// world, so the world must have room for the whole picture.
void ToWorld(const Rgba &in, const runner::WorldBuffer &out) {
    const size_t in_row = static_cast<size_t>(in.width) * 4 * SampleBytes(in.sample);
    for (int y = 0; y < in.height; ++y) {
        RgbaRowToHost(in.bytes.data() + in_row * static_cast<size_t>(y), in.sample,
                      static_cast<size_t>(in.width), out.depth,
                      out.data + out.row_bytes * static_cast<size_t>(y));
    }
}

Rgba FromHost(const Image &in, Sample sample) {
    Rgba out;
    FromWorld(runner::WorldBuffer{const_cast<unsigned char *>(in.bytes.data()), in.RowBytes(),
                                   in.width, in.height, in.depth},
              sample, &out);
    return out;
}

void FromWorld(const runner::WorldBuffer &in, Sample sample, Rgba *out) {
    // Done before any output address is taken, since growing can move the memory. The input world
    // must therefore not lie in *out's own bytes.
    out->Reshape(in.width, in.height, sample);
    const size_t out_row = static_cast<size_t>(in.width) * 4 * SampleBytes(sample);
    for (int y = 0; y < in.height; ++y) {
        HostRowToRgba(in.data + in.row_bytes * static_cast<size_t>(y), in.depth,
                      static_cast<size_t>(in.width), sample,
                      out->bytes.data() + out_row * static_cast<size_t>(y));
    }
}

// ---------------------------------------------------------------- world memory

void WorldMemory::Shape(int width, int height, Depth depth, bool reserve) {
    width_ = width, height_ = height, depth_ = depth;
    // Bytes() uses the shape just stored. A smaller frame after a large one keeps the larger
    // block. Without the reserve, View may describe more memory than is held until the caller has
    // grown it.
    if (reserve) Reserve(Bytes());
}

void WorldMemory::Reserve(size_t bytes) {
    if (bytes <= bytes_.size()) return;
    bytes_.reserve(bytes);  // exactly this much; what is held is kept
    bytes_.resize(bytes);   // uncleared
}

size_t WorldMemory::Bytes() const {
    return static_cast<size_t>(width_) * static_cast<size_t>(height_) *
           runner::PixelBytes(depth_);
}

runner::WorldBuffer WorldMemory::View() const {
    return runner::WorldBuffer{const_cast<unsigned char *>(bytes_.data()), static_cast<size_t>(width_) * runner::PixelBytes(depth_),
                                width_, height_, depth_};
}

namespace {

template <typename T>
void DownsampleTyped(const runner::WorldBuffer &in, const runner::WorldBuffer &out, int factor,
                     Filter filter) {
    // Reads through a T pointer, so the data address and row spacing must suit T's alignment,
    // unlike in the row converters.
    auto src = [&](int y, int x) {
        return reinterpret_cast<const T *>(in.data + in.row_bytes * static_cast<size_t>(y)) +
               static_cast<size_t>(x) * 4;
    };
    for (int y = 0; y < out.height; ++y) {
        // Blocks at the bottom and right edges are cut to the picture: width 5 at factor 2 gives
        // blocks of 2, 2 and 1 columns. This relies on out having the rounded-up size, so that
        // each block holds at least one pixel.
        const int y0 = y * factor, y1 = std::min(in.height, y0 + factor);
        T *row = reinterpret_cast<T *>(out.data + out.row_bytes * static_cast<size_t>(y));
        for (int x = 0; x < out.width; ++x) {
            const int x0 = x * factor, x1 = std::min(in.width, x0 + factor);
            T *o = row + static_cast<size_t>(x) * 4;
            if (filter == Filter::kNearest) {
                const T *s = src(y0, x0);
                for (int c = 0; c < 4; ++c) o[c] = s[c];
                continue;
            }
            // Counts the pixels really in the block, so a cut edge block still gets a true mean.
            const uint64_t n = static_cast<uint64_t>(y1 - y0) * static_cast<uint64_t>(x1 - x0);
            for (int c = 0; c < 4; ++c) {
                if constexpr (std::is_same<T, float>::value) {
                    double sum = 0;
                    for (int yy = y0; yy < y1; ++yy) {
                        const T *s = src(yy, 0);
                        for (int xx = x0; xx < x1; ++xx) sum += s[static_cast<size_t>(xx) * 4 + c];
                    }
                    o[c] = static_cast<float>(sum / static_cast<double>(n));
                } else {
                    uint64_t sum = 0;
                    for (int yy = y0; yy < y1; ++yy) {
                        const T *s = src(yy, 0);
                        for (int xx = x0; xx < x1; ++xx) sum += s[static_cast<size_t>(xx) * 4 + c];
                    }
                    // Adding half the count rounds half up: a sum of 6 over 4 pixels is (6 + 2) /
                    // 4 = 2 for a mean of 1.5.
                    o[c] = static_cast<T>((sum + n / 2) / n);
                }
            }
        }
    }
}

}  // namespace

Image Downsample(Image in, int factor, Filter filter) {
    // Factors of 1 and below hand the picture back as it is, which also keeps zero away from the
    // divisions that follow.
    if (factor <= 1) return in;
    // Rounds up in 64 bits, so adding the factor cannot overflow int: 1921 at factor 2 is 1922 / 2
    // = 961.
    const int w = static_cast<int>((static_cast<int64_t>(in.width) + factor - 1) / factor);
    const int h = static_cast<int>((static_cast<int64_t>(in.height) + factor - 1) / factor);
    Image out(w, h, in.depth);
    DownsampleWorld(runner::WorldBuffer{in.bytes.data(), in.RowBytes(), in.width, in.height, in.depth},
                    factor, filter,
                    runner::WorldBuffer{out.bytes.data(), out.RowBytes(), w, h, in.depth});
    return out;
}

// Has no early return like Downsample's, so factor must be at least 1. The input depth picks the
// type for both sides, and out must share it.
void DownsampleWorld(const runner::WorldBuffer &in, int factor, Filter filter,
                     const runner::WorldBuffer &out) {
    switch (in.depth) {
    case Depth::k8: DownsampleTyped<uint8_t>(in, out, factor, filter); break;
    case Depth::k16: DownsampleTyped<uint16_t>(in, out, factor, filter); break;
    case Depth::k32: DownsampleTyped<float>(in, out, factor, filter); break;
    }
}

}  // namespace dwcli
