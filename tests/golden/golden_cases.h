// The golden frames: small fixtures that cover each shape, RGB, CMYK, Hard Mix,
// gradient, wave, grain, wear, tint and each depth. A golden file only proves
// that nothing changed; behaviour is checked by the other tests.
#pragma once

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "frames/frame_fixture.h"

using namespace dwcore;

// The setup function receives a DotweaverInfo that already holds DefaultInfo(), so a case states
// only what it changes. The name is part of the stored file's name: after renaming a case, the
// test looks for a different file.
struct GoldenCase {
    std::string name;
    int depth;  // 8, 16 or 32
    std::function<void(DotweaverInfo &)> setup;
};

inline std::vector<GoldenCase> GoldenCases() {
    std::vector<GoldenCase> cases;
    // The order is the numbering of the shape field, which starts at 1: shapes[0] is shape 1, the
    // circle, and shapes[9] is shape 10, the heart. The mixed_shapes case and the other cases use
    // the same numbers.
    const char *shapes[] = {"circle", "square", "line", "star", "star2",
                            "hexagon", "flower", "number", "triangle", "heart"};
    for (int s = 1; s <= 10; ++s)
        cases.push_back({std::string("shape_") + shapes[s - 1], 8, [s](DotweaverInfo &i) {
                             // The lambda captures s by value because it runs long after the loop
                             // has ended; a reference would dangle.
                             i.shape = s;
                             i.cell_size = 11.0f;
                             i.rotation = 12.0f;
                         }});
    cases.push_back({"rgb_circle_float", 32, [](DotweaverInfo &i) {
                         // In these cases color_scheme 2 goes with the rgb names and 3 with the
                         // cmyk names.
                         i.color_scheme = 2;
                         i.cell_size = 9.0f;
                     }});
    cases.push_back({"rgb_number_16", 16, [](DotweaverInfo &i) {
                         i.color_scheme = 2;
                         i.shape = 8;
                         i.cell_size = 16.0f;
                     }});
    cases.push_back({"mixed_shapes", 8, [](DotweaverInfo &i) {
                         i.mixed_shapes[0] = 1;
                         i.mixed_shapes[1] = 4;
                         i.mixed_shapes[2] = 10;
                         i.mixed_shapes[3] = 3;
                         // The count must agree with the entries filled above, here four: circle,
                         // star, heart and line.
                         i.mixed_shape_count = 4;
                         i.cell_size = 12.0f;
                     }});
    cases.push_back({"hard_mix_grain", 8, [](DotweaverInfo &i) {
                         i.blend_style = 2;
                         // Amounts are fractions in this struct, unlike the whole numbers the gegl
                         // command test passes as text, such as "50" for Grain.
                         i.grain = 0.8f;
                         i.softness = 0.4f;
                         i.shadow_detail = 0.5f;
                         i.highlight_detail = 0.5f;
                         i.pre_exposure = 0.1f;
                         i.cell_size = 10.0f;
                     }});
    cases.push_back({"hard_mix_rgb_16", 16, [](DotweaverInfo &i) {
                         i.blend_style = 2;
                         i.color_scheme = 2;
                         i.grain = 0.5f;
                         i.cell_size = 10.0f;
                     }});
    cases.push_back({"gradient_texture", 8, [](DotweaverInfo &i) {
                         i.gradient_amount = 1.0f;
                         i.gradient_start[0] = 0.0f;
                         i.gradient_start[1] = 0.0f;
                         // The end point is the golden frame's width and height, 64 by 48, so the
                         // gradient runs along the whole diagonal from corner to corner. A change
                         // of frame size needs a change here too.
                         i.gradient_end[0] = 64.0f;
                         i.gradient_end[1] = 48.0f;
                         i.black_wear = 1.0f;
                         i.paper_tint = 0.6f;
                         i.grain = 0.4f;
                     }});
    cases.push_back({"wave_lines_float", 32, [](DotweaverInfo &i) {
                         i.shape = 3;
                         i.cell_size = 8.0f;
                         i.wave_amount = 0.7f;
                         i.wave_scale = 30.0f;
                         i.rotation = -30.0f;
                     }});
    cases.push_back({"transparent_invert_16", 16, [](DotweaverInfo &i) {
                         i.transparent_bg = true;
                         i.invert = true;
                         i.contrast = 1.5f;
                         i.dot_scale = 1.4f;
                         // The two offsets differ in size and sign, so swapping the axes or losing
                         // a sign would change the frame.
                         i.offset_x = 5.0f;
                         i.offset_y = -3.0f;
                     }});
    cases.push_back({"mix_half_float", 32, [](DotweaverInfo &i) {
                         i.mix = 0.5f;
                         i.shape = 9;
                         i.grain = 1.0f;
                     }});
    // The three cmyk cases cover one depth each: 8, 16 and 32.
    cases.push_back({"cmyk_circle_8", 8, [](DotweaverInfo &i) {
                         i.color_scheme = 3;
                         i.cell_size = 9.0f;
                         i.rotation = 10.0f;
                     }});
    cases.push_back({"cmyk_star2_wave_16", 16, [](DotweaverInfo &i) {
                         i.color_scheme = 3;
                         i.shape = 5;
                         i.cell_size = 10.0f;
                         i.wave_amount = 0.5f;
                         i.wave_scale = 40.0f;
                     }});
    cases.push_back({"cmyk_hard_mix_float", 32, [](DotweaverInfo &i) {
                         i.color_scheme = 3;
                         i.blend_style = 2;
                         i.grain = 0.5f;
                         i.cell_size = 10.0f;
                         i.paper_tint = 0.3f;
                     }});
    return cases;
}

// The source all golden frames halftone: smooth ramps, a disc and fine detail.
template <class Pixel>
Pixel GoldenSource(int x, int y);

// Returns a tone from 0 to 1. The divisors are the frame's width and height less one, so the ramps
// reach exactly 1 in the last column and row. At the disc's centre (40, 22), channel 0 is 40/63 *
// 0.8 + 0.35, about 0.86.
inline float GoldenTone(int x, int y, int channel) {
    const float fx = x / 63.0f, fy = y / 47.0f;
    const float dx = x - 40.0f, dy = y - 22.0f;
    const float disc = (dx * dx + dy * dy < 144.0f) ? 0.35f : 0.0f;
    // Integer division makes blocks 3 pixels wide and 5 high, and one block in four along each row
    // and column is lightened.
    const float stripes = ((x / 3 + y / 5) % 4 == 0) ? 0.1f : 0.0f;
    float v = channel == 0 ? fx : (channel == 1 ? fy : 0.5f * (fx + fy));
    v = v * 0.8f + disc + stripes;
    // Only the upper end needs a clamp, as no term is negative. At (51, 19) channel 0 adds up to
    // about 1.10, from ramp, disc and stripe together, and becomes 1.
    return v > 1.0f ? 1.0f : v;
}

// A full specialization is an ordinary function, so it needs inline to be defined in a header that
// several sources may include.
template <>
inline PF_Pixel8 GoldenSource<PF_Pixel8>(int x, int y) {
    // Alpha comes first and cycles from 200 to 255, so it varies without overflowing the byte: x =
    // 55 gives 255 and x = 56 starts again at 200.
    return PF_Pixel8{(A_u_char)(200 + (x % 56)), (A_u_char)(GoldenTone(x, y, 0) * 255.0f),
                     (A_u_char)(GoldenTone(x, y, 1) * 255.0f), (A_u_char)(GoldenTone(x, y, 2) * 255.0f)};
}
template <>
inline PF_Pixel16 GoldenSource<PF_Pixel16>(int x, int y) {
    // Full scale at this depth is 32768, not 65535. Alpha stays below it across the frame: the
    // last column gives 20000 + 63 * 200 = 32600.
    return PF_Pixel16{(A_u_short)(20000 + x * 200), (A_u_short)(GoldenTone(x, y, 0) * 32768.0f),
                      (A_u_short)(GoldenTone(x, y, 1) * 32768.0f),
                      (A_u_short)(GoldenTone(x, y, 2) * 32768.0f)};
}
template <>
inline PF_PixelFloat GoldenSource<PF_PixelFloat>(int x, int y) {
    // Red is stretched to the range -0.1 to 1.1, so this depth also covers values below black and
    // above white, which the integer formats here do not get. Alpha rises from 0.5 to exactly 1 at
    // x = 63.
    return PF_PixelFloat{0.5f + x / 126.0f, GoldenTone(x, y, 0) * 1.2f - 0.1f, GoldenTone(x, y, 1),
                         GoldenTone(x, y, 2)};
}
