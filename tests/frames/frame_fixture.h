// Small worlds and prepared render contexts for whole-frame tests.
#pragma once

#include <cstring>
#include <vector>

#include "plugin/ReadInfoFromParams.h"
#include "frames/param_fixture.h"
#include "settings/DotweaverInfo.h"
#include "settings/RenderContext.h"
#include "render/PrepareRenderContext.h"

using namespace dwcore;

// world.data points into bytes, so a copy of a TestWorld would still draw into the first one's
// buffer; pass it by reference.
template <class Pixel>
struct TestWorld {
    std::vector<unsigned char> bytes;
    PF_EffectWorld world;

    // Padding makes the stride differ from the pixel width, so code that ignores rowbytes goes
    // wrong: 6 pixels of 8 bytes take 60 bytes a row, not 48.
    TestWorld(int w, int h, int pad_bytes = 12) : bytes((size_t)(w * (int)sizeof(Pixel) + pad_bytes) * h + 1) {
        std::memset(&world, 0, sizeof(world));
        world.width = w;
        world.height = h;
        world.rowbytes = w * (int)sizeof(Pixel) + pad_bytes;
        world.data = reinterpret_cast<PF_PixelPtr>(bytes.data());
        // Eight-byte pixels are the 16-bit depth, which the host marks with this flag.
        if (sizeof(Pixel) == 8) world.world_flags = PF_WorldFlag_DEEP;
    }
    Pixel &at(int x, int y) {
        return *reinterpret_cast<Pixel *>(bytes.data() + (size_t)y * world.rowbytes + (size_t)x * sizeof(Pixel));
    }
    template <class F>
    void Fill(F f) {
        for (int y = 0; y < world.height; ++y)
            for (int x = 0; x < world.width; ++x) at(x, y) = f(x, y);
    }
};

template <class Pixel>
constexpr PF_PixelFormat FormatOf() {
    return sizeof(Pixel) == 4 ? PF_PixelFormat_ARGB32
                              : (sizeof(Pixel) == 8 ? PF_PixelFormat_ARGB64 : PF_PixelFormat_ARGB128);
}

inline DotweaverInfo DefaultInfo() {
    ParamFixture p;
    DotweaverInfo info;
    // Zeroing first gives a fixed value to any field that ReadInfoFromParams leaves alone.
    std::memset(&info, 0, sizeof(info));
    ReadInfoFromParams(&info, p.ptrs);
    return info;
}

// Settings are copied but the worlds are kept by pointer, so they must outlive the context.
// PrepareRenderContext runs last because it works from the fields set before it.
inline RenderContext MakeContext(const DotweaverInfo &info, const PF_EffectWorld *in,
                                 PF_EffectWorld *out, PF_PixelFormat format, float dsx = 1.0f,
                                 float dsy = 1.0f) {
    RenderContext ctx;
    std::memset(&ctx, 0, sizeof(ctx));
    ctx.settings = info;
    ctx.input_world = in;
    ctx.output_world = out;
    ctx.pixel_format = format;
    ctx.downsample_x = dsx;
    ctx.downsample_y = dsy;
    PrepareRenderContext(&ctx);
    return ctx;
}
