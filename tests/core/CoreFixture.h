// Small worlds and prepared render contexts for the render-core tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "settings/RenderContext.h"
#include "render/PrepareRenderContext.h"

using namespace dwcore;

// A host world backed by a vector, in one of the three pixel formats.
struct TestWorld {
    // world.data points into bytes, so this struct owns the pixels and must outlive any context
    // that was given its world.
    PF_EffectWorld world;
    PF_PixelFormat format;
    std::vector<unsigned char> bytes;

    TestWorld(int width, int height, PF_PixelFormat fmt) : format(fmt) {
        int pixel = fmt == PF_PixelFormat_ARGB128 ? 16 : (fmt == PF_PixelFormat_ARGB64 ? 8 : 4);
        // For 64 pixels at 4 bytes a row takes 264 bytes, not 256. Code that steps by width
        // instead of rowbytes therefore drifts two pixels per row and shows up in the tests.
        int rowbytes = width * pixel + 8;  // padded rows, as hosts do
        // A height of zero or less still gets one row of storage, so data has a real buffer behind
        // it.
        bytes.assign((size_t)rowbytes * (size_t)(height > 0 ? height : 1), 0);
        std::memset(&world, 0, sizeof(world));
        world.data = (PF_PixelPtr)bytes.data();
        world.rowbytes = rowbytes;
        world.width = width;
        world.height = height;
    }
    // A copy would keep world.data pointing into the source's vector, so copying is ruled out.
    TestWorld(const TestWorld &) = delete;
    TestWorld &operator=(const TestWorld &) = delete;

    // Uses the same pixel sizes as the constructor; the two must change together. There is no
    // bounds check, so callers keep x and y inside the world.
    unsigned char *At(int x, int y) {
        int pixel = format == PF_PixelFormat_ARGB128 ? 16 : (format == PF_PixelFormat_ARGB64 ? 8 : 4);
        return bytes.data() + (size_t)y * world.rowbytes + (size_t)x * pixel;
    }
    void Set8(int x, int y, int a, int r, int g, int b) {
        PF_Pixel8 *p = (PF_Pixel8 *)At(x, y);
        p->alpha = (A_u_char)a;
        p->red = (A_u_char)r;
        p->green = (A_u_char)g;
        p->blue = (A_u_char)b;
    }
    // Full scale for 16-bit host pixels is 32768, not 65535. The setter must match the world's
    // format, since the cast decides how many bytes are written.
    void Set16(int x, int y, int a, int r, int g, int b) {
        PF_Pixel16 *p = (PF_Pixel16 *)At(x, y);
        p->alpha = (A_u_short)a;
        p->red = (A_u_short)r;
        p->green = (A_u_short)g;
        p->blue = (A_u_short)b;
    }
    void SetF(int x, int y, float a, float r, float g, float b) {
        PF_PixelFloat *p = (PF_PixelFloat *)At(x, y);
        p->alpha = a;
        p->red = r;
        p->green = g;
        p->blue = b;
    }
    void Fill8(int r, int g, int b) {
        for (int y = 0; y < world.height; ++y)
            for (int x = 0; x < world.width; ++x) Set8(x, y, 255, r, g, b);
    }
    void FillF(float r, float g, float b) {
        for (int y = 0; y < world.height; ++y)
            for (int x = 0; x < world.width; ++x) SetF(x, y, 1.0f, r, g, b);
    }
};

// Settings at the controls' defaults that matter to the core: Circle,
// Cell Size 24, Dot Scale 1, Contrast 1, Mix 1, Softness 0, no texture.
inline DotweaverInfo DefaultTestSettings() {
    DotweaverInfo s;
    // Fields not set below stay zero, which leaves grain, wave, invert and the mixed shape list
    // off.
    std::memset(&s, 0, sizeof(s));
    s.shape = 1;
    s.color_scheme = 1;
    s.blend_style = 1;
    s.cell_size = 24.0f;
    s.dot_scale = 1.0f;
    s.contrast = 1.0f;
    s.mix = 1.0f;
    s.wave_scale = 120.0f;
    s.gradient_end[0] = 100.0f;
    s.black_generation = 1.0f;
    // Both tables run cyan, magenta, yellow, black, so index k pairs an angle with its ink colour.
    const float angles[4] = {15.0f, 75.0f, 0.0f, 45.0f};
    const float inks[4][3] = {{0, 1, 1}, {1, 0, 1}, {1, 1, 0}, {0, 0, 0}};
    for (int k = 0; k < 4; ++k) {
        s.ink_angles[k] = angles[k];
        for (int c = 0; c < 3; ++c) s.inks[k][c] = inks[k][c];
    }
    return s;
}

// A zeroed context, filled the way the render command fills it, then prepared.
inline RenderContext MakeTestContext(const DotweaverInfo &settings, const TestWorld *input,
                                     PF_PixelFormat format = PF_PixelFormat_ARGB32,
                                     float downsample_x = 1.0f, float downsample_y = 1.0f) {
    RenderContext ctx;
    std::memset(&ctx, 0, sizeof(ctx));
    // Settings are copied but the input world is only pointed to. Editing settings later needs a
    // new context, while refilling the world's pixels does not.
    ctx.settings = settings;
    ctx.input_world = input ? &input->world : nullptr;
    ctx.output_world = nullptr;
    ctx.pixel_format = format;
    ctx.downsample_x = downsample_x;
    ctx.downsample_y = downsample_y;
    // Must come last: the derived values are computed from the fields assigned above.
    PrepareRenderContext(&ctx);
    return ctx;
}
