// The wave distortion of the screen. A pure function of the lattice
// coordinates and the frame's constants.
#include "halftone/Wave.h"

#include <cmath>

namespace dwcore {

void ApplyWave(const RenderContext *ctx, float &u, float &v) {
    if (!ctx->use_wave) {
        return;
    }
    float a = u * ctx->inv_wave_period;
    float b = v * ctx->inv_wave_period;
    float amp = ctx->wave_amplitude;
    u = u + amp * std::sin(std::cos(a * 2.113f) * 1.75f + b * 6.2831855f);
    v = v + amp * std::sin(std::cos(b * 2.371f) * 1.35f + a * 6.2831855f);
}

}  // namespace dwcore
