// libFuzzer target: whole frames through EffectMain, driven by the simulated
// host as a host drives the plug-in, with whatever a saved project, an
// expression or a broken upstream effect could hand over:
//
//   - every control set raw, far outside its range as well as at its edges;
//   - worlds from 0x0 up to 1024 pixels a side (64K pixels in all), rows
//     padded by 0..60 bytes;
//   - 8, 16 and 32-bit float pixels, floats NaN, infinite, negative, huge;
//   - downsample factors with any numerator and denominator (0, negative,
//     huge);
//   - the smart render path and the legacy render path.
//
// Every input is rendered twice, the second time into an output world filled
// with a different byte and, at 8 and 16 bits, through the other render path.
// Checked: the commands succeed and give back every host resource; nothing is
// written outside the output world's pixels and the input is left alone; the
// two renders are identical byte for byte (which also proves that every byte
// of the output was written, and that the render is deterministic); 16-bit
// channels stay within 0..32768; a float channel is non-finite only where
// the same source channel is. A failed check aborts, so libFuzzer keeps the
// input as a crash.
//
// The row renderers run on the best instruction set of the processor unless
// DOTWEAVER_ROWS picks another (plain, baseline, avx2, avx512):
// scripts/fuzz.sh runs the target once for each.
//
// The plug-in's code is linked in (dotweaver_core) and entered through
// simhost::Host(EffectMain, name): the same objects the module is built
// from, instrumented for coverage and the sanitizers in one binary, without
// dlopen on every start.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "plugin/ParamTable.h"
#include "hostapi/HostApi.h"
#include "support/checking-host/SimHost.h"

extern "C" PF_Err EffectMain(PF_Cmd cmd, PF_InData *in_data, PF_OutData *out_data,
                             PF_ParamDef *params[], PF_LayerDef *output, void *extra);

namespace {

using simhost::Depth;
using simhost::FrameOptions;
using simhost::FrameResult;
using simhost::Image;

// Largest frame area, in pixels; each side is at most kMaxSide.
constexpr int kMaxSide = 1024;
constexpr int kMaxArea = 65536;

[[noreturn]] void Fail(const char *what) {
    std::fprintf(stderr, "frame_fuzz: %s\n", what);
    std::abort();
}

void Check(bool ok, const char *what) {
    if (!ok) Fail(what);
}

const simhost::Host &StartedHost() {
    static std::unique_ptr<simhost::Host> host = [] {
        auto h = std::make_unique<simhost::Host>(&EffectMain, "Dotweaver (linked in)");
        h->Start();
        return h;
    }();
    return *host;
}

A_long PickLong(FuzzedDataProvider &in, A_long lo, A_long hi, A_long dflt) {
    const A_long table[] = {0,          1,          -1,          2,         3,
                            11,         12,         100,         101,       300,
                            301,        1000,       -1000,       65536,     -65536,
                            0x7FFF0000, 0x00010000, INT32_MAX,   INT32_MIN, INT32_MIN + 1,
                            lo,         hi,         lo - 1,      hi + 1,    dflt};
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: return dflt;
    case 1: return table[in.ConsumeIntegralInRange<size_t>(0, sizeof(table) / sizeof(*table) - 1)];
    case 2: return in.ConsumeIntegralInRange<A_long>(lo, hi);
    default: return in.ConsumeIntegral<A_long>();
    }
}

// Sets every control of `values` from the input, by its type, straight into
// the value record: nothing is range-checked, as with a saved project.
void FuzzControls(FuzzedDataProvider &in, simhost::ParamSet &values) {
    for (int pos = 1; pos < values.size(); ++pos) {
        const simhost::HostParam &hp = values[pos];
        PF_ParamDef &def = values.Def(simhost::Pos(pos));
        switch (hp.declared.param_type) {
        case PF_Param_SLIDER: {
            const PF_SliderDef &d = hp.declared.u.sd;
            def.u.sd.value = PickLong(in, d.valid_min, d.valid_max, d.dephault);
            break;
        }
        case PF_Param_POPUP:
            def.u.pd.value = PickLong(in, 1, hp.declared.u.pd.num_choices, hp.declared.u.pd.dephault);
            break;
        case PF_Param_CHECKBOX:
            def.u.bd.value = PickLong(in, 0, 1, hp.declared.u.bd.dephault);
            break;
        case PF_Param_ANGLE:
            def.u.ad.value = PickLong(in, -360 * 65536, 360 * 65536, hp.declared.u.ad.dephault);
            break;
        case PF_Param_POINT:
            def.u.td.x_value = PickLong(in, -4096 * 65536, 4096 * 65536, hp.declared.u.td.x_dephault);
            def.u.td.y_value = PickLong(in, -4096 * 65536, 4096 * 65536, hp.declared.u.td.y_dephault);
            break;
        case PF_Param_COLOR:
            if (in.ConsumeBool()) {
                def.u.cd.value.alpha = in.ConsumeIntegral<A_u_char>();
                def.u.cd.value.red = in.ConsumeIntegral<A_u_char>();
                def.u.cd.value.green = in.ConsumeIntegral<A_u_char>();
                def.u.cd.value.blue = in.ConsumeIntegral<A_u_char>();
            }
            break;
        default:
            break;  // group markers carry no value
        }
    }
}

PF_RationalScale FuzzScale(FuzzedDataProvider &in) {
    const PF_RationalScale table[] = {{1, 1},         {1, 2},          {1, 4},
                                      {0, 0},         {0, 1},          {1, 0},
                                      {-1, 1},        {-1, 2},         {40, 1},
                                      {1, 100000},    {INT32_MAX, 1},  {INT32_MIN, 1},
                                      {1, UINT32_MAX}, {INT32_MIN, UINT32_MAX}, {3, 7}};
    if (in.ConsumeBool()) {
        return table[in.ConsumeIntegralInRange<size_t>(0, sizeof(table) / sizeof(*table) - 1)];
    }
    PF_RationalScale s;
    s.num = in.ConsumeIntegral<A_long>();
    s.den = in.ConsumeIntegral<A_u_long>();
    return s;
}

float PaletteFloat(unsigned char b) {
    static const float palette[16] = {std::numeric_limits<float>::quiet_NaN(),
                                      -std::numeric_limits<float>::quiet_NaN(),
                                      std::numeric_limits<float>::infinity(),
                                      -std::numeric_limits<float>::infinity(),
                                      0.0f,
                                      -0.0f,
                                      1.0f,
                                      0.5f,
                                      -1.0f,
                                      2.5f,
                                      1e30f,
                                      -1e30f,
                                      std::numeric_limits<float>::max(),
                                      -std::numeric_limits<float>::max(),
                                      std::numeric_limits<float>::denorm_min(),
                                      std::numeric_limits<float>::min()};
    return palette[b & 15];
}

// Fills the picture from a short pattern cycled over its channels. Float
// channels come from a palette of edge values, a 0..1.27 ramp, or raw bits.
// 16-bit channels stay within 0..32768, as a host hands them.
void FillPixels(const std::vector<unsigned char> &pattern, Image &img) {
    if (pattern.empty() || img.bytes.empty()) return;
    const size_t n = pattern.size();
    const size_t channels = img.bytes.size() / (simhost::PixelBytes(img.depth) / 4);
    for (size_t k = 0; k < channels; ++k) {
        const unsigned char b = pattern[k % n];
        switch (img.depth) {
        case Depth::k8:
            img.bytes[k] = b;
            break;
        case Depth::k16: {
            const uint16_t v = (uint16_t)(((unsigned)b * 257u + (unsigned)pattern[(k + 1) % n]) % 32769u);
            std::memcpy(&img.bytes[k * 2], &v, 2);
            break;
        }
        case Depth::k32: {
            float v;
            if (b >= 0xF0) {
                uint32_t bits = 0;
                for (int i = 0; i < 4; ++i) bits = (bits << 8) | pattern[(k + 1 + i) % n];
                std::memcpy(&v, &bits, 4);
            } else if (b & 0x80) {
                v = PaletteFloat(b);
            } else {
                v = (float)b / 100.0f;
            }
            std::memcpy(&img.bytes[k * 4], &v, 4);
            break;
        }
        }
    }
}

void CheckCommand(const FrameResult &r, bool smart) {
    Check(!r.render.exception_escaped, "an exception left EffectMain");
    Check(r.err == PF_Err_NONE, "the frame failed");
    Check(r.render_sent, "the render command was not sent");
    Check(r.render.Balanced(), "the render command left host resources out");
    if (smart) {
        Check(r.pre_render.Balanced(), "the pre-render left host resources out");
        Check(r.delete_pre_render_data_calls == 1, "no pre-render record handed over");
    }
    Check(r.padding_intact, "bytes written outside a world's pixels");
    Check(r.input_intact, "the input world was changed");
}

void CheckValues(const Image &in, const Image &out) {
    if (out.depth == Depth::k16) {
        for (size_t k = 0; k + 1 < out.bytes.size(); k += 2) {
            uint16_t v;
            std::memcpy(&v, &out.bytes[k], 2);
            Check(v <= 32768, "16-bit channel above 32768");
        }
    } else if (out.depth == Depth::k32) {
        for (size_t k = 0; k + 3 < out.bytes.size(); k += 4) {
            float o, s;
            std::memcpy(&o, &out.bytes[k], 4);
            std::memcpy(&s, &in.bytes[k], 4);
            Check(std::isfinite(o) || !std::isfinite(s),
                  "non-finite float channel from a finite source channel");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const simhost::Host &host = StartedHost();
    FuzzedDataProvider in(data, size);

    const Depth depths[3] = {Depth::k8, Depth::k16, Depth::k32};
    const Depth depth = depths[in.ConsumeIntegralInRange<int>(0, 2)];
    const bool legacy_first = depth != Depth::k32 && in.ConsumeBool();
    int width = in.ConsumeIntegralInRange<int>(0, kMaxSide);
    int height = in.ConsumeIntegralInRange<int>(0, kMaxSide);
    if (width > 0 && width * height > kMaxArea) height = kMaxArea / width;

    simhost::ParamSet values = host.params();
    FuzzControls(in, values);

    FrameOptions first;
    first.values = &values;
    first.row_padding_bytes = 4 * in.ConsumeIntegralInRange<int>(0, 15);
    first.downsample_x = FuzzScale(in);
    first.downsample_y = in.ConsumeBool() ? first.downsample_x : FuzzScale(in);
    first.path = legacy_first ? simhost::RenderPath::kLegacy : simhost::RenderPath::kSmart;

    Image input(width, height, depth);
    FillPixels(in.ConsumeRemainingBytes<unsigned char>(), input);

    // DOTWEAVER_FUZZ_VERBOSE=1 describes each frame (for replaying one input).
    static const bool verbose = std::getenv("DOTWEAVER_FUZZ_VERBOSE") != nullptr;
    if (verbose) {
        std::fprintf(stderr, "frame %dx%d depth %d %s padding %d downsample %d/%u %d/%u\n",
                     width, height, (int)depth, legacy_first ? "legacy" : "smart",
                     first.row_padding_bytes, (int)first.downsample_x.num,
                     (unsigned)first.downsample_x.den, (int)first.downsample_y.num,
                     (unsigned)first.downsample_y.den);
        for (int pos = 1; pos < values.size(); ++pos) {
            const PF_ParamDef &d = values[pos].value;
            const PF_ParamDef &dflt = values[pos].declared;
            if (std::memcmp(&d.u, &dflt.u, sizeof(d.u)) == 0) continue;
            std::fprintf(stderr, "  %s: %d %d\n", values[pos].Label().c_str(),
                         (int)d.u.td.x_value, (int)d.u.td.y_value);
        }
    }

    const FrameResult a = host.Render(input, first);
    CheckCommand(a, !legacy_first);
    CheckValues(input, a.output);

    // Again: another fill of the output world, and the other path where
    // there is one.
    FrameOptions second = first;
    Image fill(width, height, depth);
    if (!fill.bytes.empty()) std::memset(fill.bytes.data(), 0xA5, fill.bytes.size());
    second.initial_output = fill;
    if (depth != Depth::k32) {
        second.path = legacy_first ? simhost::RenderPath::kSmart : simhost::RenderPath::kLegacy;
    }
    const FrameResult b = host.Render(input, second);
    CheckCommand(b, second.path == simhost::RenderPath::kSmart);
    Check(a.output == b.output, "two renders of one frame differ");
    return 0;
}
