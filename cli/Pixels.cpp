/*
 * Converts pixels between the RGBA buffers used for files and the host's ARGB images, and shrinks
 * host images by a whole factor. Integer file samples span their full range (65535 is white at 16
 * bits), while the host's 16-bit white is 32768, so 16-bit values are rescaled in both directions.
 * NaturalDepth and OutputSample pair the file and host types; ToHost and FromHost then move the
 * pixels, with short loops for matching integer types and a per-channel conversion for the rest.
 * Downsample works on the host layout and keeps its depth.
 */
#include "Pixels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace dwcli {

using simhost::Depth;
using simhost::Image;

const char *SampleName(Sample s) {
    switch (s) {
    case Sample::k8: return "8-bit";
    case Sample::k16: return "16-bit";
    case Sample::kHalf: return "half float";
    case Sample::kFloat: return "float";
    }
    return "?";
}

// Half shares the default with float because it is held as 32-bit float in memory, so this is not
// its size in the file.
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

Depth NaturalDepth(Sample s) {
    switch (s) {
    case Sample::k8: return Depth::k8;
    case Sample::k16: return Depth::k16;
    default: return Depth::k32;
    }
}

// A 32-bit render goes back to half only if the input was half; an 8-bit or 16-bit input rendered
// at 32 bits yields float.
Sample OutputSample(Depth d, Sample input) {
    switch (d) {
    case Depth::k8: return Sample::k8;
    case Depth::k16: return Sample::k16;
    case Depth::k32: return input == Sample::kHalf ? Sample::kHalf : Sample::kFloat;
    }
    return Sample::k8;
}

namespace {

// Unit-range float to an integer scale, rounded; NaN reads as 0.
uint32_t Quantise(float f, uint32_t full) {
    // Written as a negation so that NaN, which fails every comparison, lands here with zero and
    // the negatives instead of reaching the integer cast.
    if (!(f > 0.0f)) return 0;
    if (f >= 1.0f) return full;
    // Double holds the product exactly even for a full of 65535, so only the final step rounds.
    // 0.5 at 255 is 127.5, plus 0.5 is 128.
    return static_cast<uint32_t>(static_cast<double>(f) * full + 0.5);
}

// Rounds to nearest in integers: 32768 becomes 8388607 / 65535, which is 128. It undoes the
// widening by 257 exactly, and the largest input still fits 32 bits.
uint8_t File16To8(uint32_t v) { return static_cast<uint8_t>((v * 255u + 32767u) / 65535u); }

// One channel sample of an RGBA buffer, converted to one host channel.
struct ToHostChannel {
    Sample s;
    Depth d;
    const unsigned char *data;

    // Returns the host value as the depth's type, through a union of outputs.
    void Write(size_t i, unsigned char *dst) const {
        // The index counts channel samples, not bytes. Integer targets clamp float input to 0..1
        // through Quantise.
        switch (d) {
        case Depth::k8: {
            uint8_t v = 0;
            switch (s) {
            case Sample::k8: v = data[i]; break;
            case Sample::k16: v = File16To8(reinterpret_cast<const uint16_t *>(data)[i]); break;
            default: v = static_cast<uint8_t>(Quantise(reinterpret_cast<const float *>(data)[i], 255)); break;
            }
            *dst = v;
            break;
        }
        case Depth::k16: {
            uint16_t v = 0;
            switch (s) {
            // Multiplying by 257 repeats the byte, taking 255 to 65535, so 8-bit input joins the
            // 16-bit path at full file scale.
            case Sample::k8: v = File16ToHost(data[i] * 257u); break;
            case Sample::k16: v = File16ToHost(reinterpret_cast<const uint16_t *>(data)[i]); break;
            default: v = static_cast<uint16_t>(Quantise(reinterpret_cast<const float *>(data)[i], 32768)); break;
            }
            // Copied bytewise because dst is a plain byte pointer.
            std::memcpy(dst, &v, sizeof v);
            break;
        }
        case Depth::k32: {
            float v = 0;
            switch (s) {
            case Sample::k8: v = data[i] / 255.0f; break;
            case Sample::k16: v = reinterpret_cast<const uint16_t *>(data)[i] / 65535.0f; break;
            // Unclamped, so values below 0 or above 1 survive at 32 bits.
            default: v = reinterpret_cast<const float *>(data)[i]; break;
            }
            std::memcpy(dst, &v, sizeof v);
            break;
        }
        }
    }
};

}  // namespace

Image ToHost(const Rgba &in, Depth depth) {
    Image out(in.width, in.height, depth);
    const size_t pixels = static_cast<size_t>(in.width) * in.height;
    if (in.sample == Sample::k8 && depth == Depth::k8) {  // the common case: a swizzle
        const uint8_t *s = in.U8();
        uint8_t *d = out.bytes.data();
        for (size_t p = 0; p < pixels; ++p, s += 4, d += 4) {
            d[0] = s[3], d[1] = s[0], d[2] = s[1], d[3] = s[2];
        }
        return out;
    }
    // Bytes in one host channel, a quarter of a pixel; dst advances by four of them for each
    // pixel.
    const size_t channel = simhost::PixelBytes(depth) / 4;
    ToHostChannel conv{in.sample, depth, in.bytes.data()};
    unsigned char *dst = out.bytes.data();
    for (size_t p = 0; p < pixels; ++p) {
        // RGBA in, ARGB out.
        conv.Write(p * 4 + 3, dst);
        conv.Write(p * 4 + 0, dst + channel);
        conv.Write(p * 4 + 1, dst + 2 * channel);
        conv.Write(p * 4 + 2, dst + 3 * channel);
        dst += 4 * channel;
    }
    return out;
}

Rgba FromHost(const Image &in, Sample sample) {
    Rgba out(in.width, in.height, sample);
    const size_t pixels = static_cast<size_t>(in.width) * in.height;
    if (in.depth == Depth::k8 && sample == Sample::k8) {  // the common case: a swizzle
        const uint8_t *s = in.bytes.data();
        uint8_t *d = out.U8();
        for (size_t p = 0; p < pixels; ++p, s += 4, d += 4) {
            d[0] = s[1], d[1] = s[2], d[2] = s[3], d[3] = s[0];
        }
        return out;
    }
    // Gives the same values as the general loop, which also goes through Host16ToFile, but without
    // its switches for each channel.
    if (in.depth == Depth::k16 && sample == Sample::k16) {
        const uint16_t *s = reinterpret_cast<const uint16_t *>(in.bytes.data());
        uint16_t *d = out.U16();
        for (size_t p = 0; p < pixels; ++p, s += 4, d += 4) {
            d[0] = Host16ToFile(s[1]), d[1] = Host16ToFile(s[2]);
            d[2] = Host16ToFile(s[3]), d[3] = Host16ToFile(s[0]);
        }
        return out;
    }
    static const int kArgbOf[4] = {1, 2, 3, 0};  // RGBA channel -> host channel
    for (size_t p = 0; p < pixels; ++p) {
        for (int c = 0; c < 4; ++c) {
            const size_t i = p * 4 + static_cast<size_t>(c);
            const size_t h = p * 4 + static_cast<size_t>(kArgbOf[c]);
            switch (in.depth) {
            case Depth::k8: {
                const uint8_t a = in.bytes[h];
                switch (sample) {
                case Sample::k8: out.U8()[i] = a; break;
                case Sample::k16: out.U16()[i] = static_cast<uint16_t>(a * 257u); break;
                default: out.F32()[i] = a / 255.0f; break;
                }
                break;
            }
            case Depth::k16: {
                uint16_t a;
                std::memcpy(&a, in.bytes.data() + h * 2, 2);
                // The integer outputs start from this rescaled value. The float output divides the
                // host value itself by 32768, so 16384 gives exactly 0.5 with no rounding in
                // between.
                const uint16_t v = Host16ToFile(a);
                switch (sample) {
                case Sample::k8: out.U8()[i] = File16To8(v); break;
                case Sample::k16: out.U16()[i] = v; break;
                default: out.F32()[i] = a / 32768.0f; break;
                }
                break;
            }
            case Depth::k32: {
                float a;
                std::memcpy(&a, in.bytes.data() + h * 4, 4);
                switch (sample) {
                case Sample::k8: out.U8()[i] = static_cast<uint8_t>(Quantise(a, 255)); break;
                case Sample::k16: out.U16()[i] = static_cast<uint16_t>(Quantise(a, 65535)); break;
                default: out.F32()[i] = a; break;
                }
                break;
            }
            }
        }
    }
    return out;
}

namespace {

// Each output pixel covers a factor x factor block of the input. T must match the depth of both
// images, since their bytes are read and written as T.
template <typename T>
void DownsampleTyped(const Image &in, Image &out, int factor, Filter filter) {
    const T *src = reinterpret_cast<const T *>(in.bytes.data());
    T *dst = reinterpret_cast<T *>(out.bytes.data());
    const size_t in_w = static_cast<size_t>(in.width);
    for (int y = 0; y < out.height; ++y) {
        // Clipped at the border: with 5 rows and a factor of 2, output row 2 covers input row 4
        // alone.
        const int y0 = y * factor, y1 = std::min(in.height, y0 + factor);
        for (int x = 0; x < out.width; ++x) {
            const int x0 = x * factor, x1 = std::min(in.width, x0 + factor);
            T *o = dst + (static_cast<size_t>(y) * out.width + x) * 4;
            if (filter == Filter::kNearest) {
                // Nearest takes the block's top-left pixel, not its centre.
                const T *s = src + (static_cast<size_t>(y0) * in_w + x0) * 4;
                for (int c = 0; c < 4; ++c) o[c] = s[c];
                continue;
            }
            // Counts the pixels really in the block, so a clipped border block is averaged over
            // its own size and does not darken.
            const uint64_t n = static_cast<uint64_t>(y1 - y0) * static_cast<uint64_t>(x1 - x0);
            for (int c = 0; c < 4; ++c) {
                if constexpr (std::is_same<T, float>::value) {
                    // Summed in double so that large blocks lose little precision; nothing is
                    // clamped.
                    double sum = 0;
                    for (int yy = y0; yy < y1; ++yy) {
                        for (int xx = x0; xx < x1; ++xx) sum += src[(yy * in_w + xx) * 4 + c];
                    }
                    o[c] = static_cast<float>(sum / static_cast<double>(n));
                } else {
                    uint64_t sum = 0;
                    for (int yy = y0; yy < y1; ++yy) {
                        for (int xx = x0; xx < x1; ++xx) sum += src[(yy * in_w + xx) * 4 + c];
                    }
                    // Adding half the count rounds to nearest, halves upwards: 1 and 2 give (3 +
                    // 1) / 2 = 2.
                    o[c] = static_cast<T>((sum + n / 2) / n);
                }
            }
        }
    }
}

}  // namespace

Image Downsample(Image in, int factor, Filter filter) {
    if (factor <= 1) return in;
    // Rounds up so that a partial last block still gets a pixel: 1921 at a factor of 2 gives 961.
    // That last block starts inside the input, so its pixel count is never zero. The sum is 64-bit
    // because width plus factor could overflow an int.
    const int w = static_cast<int>((static_cast<int64_t>(in.width) + factor - 1) / factor);
    const int h = static_cast<int>((static_cast<int64_t>(in.height) + factor - 1) / factor);
    Image out(w, h, in.depth);
    switch (in.depth) {
    case Depth::k8: DownsampleTyped<uint8_t>(in, out, factor, filter); break;
    case Depth::k16: DownsampleTyped<uint16_t>(in, out, factor, filter); break;
    case Depth::k32: DownsampleTyped<float>(in, out, factor, filter); break;
    }
    return out;
}

}  // namespace dwcli
