// The values of every control for one frame, in plain units.
#pragma once

#include <cstdint>

namespace dwcore {

struct DotweaverInfo {
    int32_t shape;
    int32_t color_scheme;
    int32_t blend_style;
    int32_t mixed_shapes[5];
    int32_t mixed_shape_count;
    float cell_size;
    float dot_scale;
    float offset_x;
    float offset_y;
    float rotation;
    float contrast;
    float mix;
    float gradient_amount;
    float gradient_start[2];
    float gradient_end[2];
    float start_color[3];
    float end_color[3];
    float softness;
    float threshold;
    float wave_amount;
    float wave_scale;
    float grain;
    float pre_exposure;
    float shadow_detail;
    float highlight_detail;
    float paper_tint;
    float black_wear;
    bool invert;
    bool transparent_bg;
    // The inks (CMYK; the black alone under B&W).
    float black_generation;  // 0..1
    float ink_angles[4];     // cyan, magenta, yellow, black: degrees from the rotation
    float inks[4][3];        // cyan, magenta, yellow, black: red, green, blue 0..1
    float misregistration;   // pixels at full resolution
};

}  // namespace dwcore
