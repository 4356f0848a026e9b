/*
 * Converts four-channel pixels between straight and premultiplied colour and parses the word given
 * to --alpha. Each conversion switches on the sample type: 8 and 16 bits go through one integer
 * template with its maximum as parameter, half and float share one loop over the F32 data.
 * Unpremultiply overwrites its input, while Premultiply reads one image and writes another. Alpha
 * itself passes through both unchanged.
 */
#include "dotweaver/pipeline/Alpha.h"

#include <cstdint>

#include "dotweaver/system/Errors.h"

namespace dwcli {

namespace {

template <typename T, uint32_t kMax>
void UnpremultiplyInts(T *p, size_t pixels) {
    for (size_t i = 0; i < pixels; ++i, p += 4) {
        const uint32_t a = p[3];
        if (a == 0) continue;  // nothing to divide by: kept as stored
        for (int c = 0; c < 3; ++c) {
            // Adding a / 2 rounds to nearest: colour 100 under alpha 128 gives (25500 + 64) / 128
            // = 199. At 16 bits the largest sum, 65535 * 65535 + 32767, still fits in 32 bits.
            const uint32_t v = (uint32_t(p[c]) * kMax + a / 2) / a;
            // Colour above its alpha would not fit T: 200 over 100 gives 510, stored as 255.
            p[c] = static_cast<T>(v > kMax ? kMax : v);
        }
    }
}

template <typename T, uint32_t kMax>
void PremultiplyInts(const T *s, T *d, size_t pixels) {
    for (size_t i = 0; i < pixels; ++i, s += 4, d += 4) {
        const uint32_t a = s[3];
        for (int c = 0; c < 3; ++c) d[c] = static_cast<T>((uint32_t(s[c]) * a + kMax / 2) / kMax);
        d[3] = s[3];
    }
}

}  // namespace

AlphaMode ParseAlphaMode(const std::string &text) {
    if (text == "auto") return AlphaMode::kAuto;
    if (text == "straight") return AlphaMode::kStraight;
    if (text == "premultiplied") return AlphaMode::kPremultiplied;
    throw CliError(kExitUsage, "--alpha " + text + ": expected auto, straight or premultiplied");
}

void Unpremultiply(Rgba &px) {
    const size_t pixels = static_cast<size_t>(px.width) * px.height;
    switch (px.sample) {
    case Sample::k8: UnpremultiplyInts<uint8_t, 255>(px.U8(), pixels); break;
    case Sample::k16: UnpremultiplyInts<uint16_t, 65535>(px.U16(), pixels); break;
    case Sample::kHalf:
    case Sample::kFloat: {
        float *p = px.F32();
        for (size_t i = 0; i < pixels; ++i, p += 4) {
            const float a = p[3];
            if (a == 0.0f) continue;  // nothing to divide by: kept as stored
            for (int c = 0; c < 3; ++c) p[c] = p[c] / a;
        }
        break;
    }
    }
}

void Premultiply(const Rgba &in, Rgba &out) {
    // The size comes from `in` alone, so `out` must already hold as many pixels of the same sample
    // type.
    const size_t pixels = static_cast<size_t>(in.width) * in.height;
    switch (in.sample) {
    case Sample::k8: PremultiplyInts<uint8_t, 255>(in.U8(), out.U8(), pixels); break;
    case Sample::k16: PremultiplyInts<uint16_t, 65535>(in.U16(), out.U16(), pixels); break;
    case Sample::kHalf:
    case Sample::kFloat: {
        const float *s = in.F32();
        float *d = out.F32();
        for (size_t i = 0; i < pixels; ++i, s += 4, d += 4) {
            const float a = s[3];
            // Alpha 0 is colour 0, even under an infinite or NaN colour.
            for (int c = 0; c < 3; ++c) d[c] = a == 0.0f ? 0.0f : s[c] * a;
            d[3] = a;
        }
        break;
    }
    }
}

}  // namespace dwcli
