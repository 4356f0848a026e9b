// The wave that bends the lattice: a smooth displacement of lattice
// coordinates, the same on every screen.
#pragma once

#include "settings/RenderContext.h"

namespace dwcore {

void ApplyWave(const RenderContext *ctx, float &u, float &v);

}  // namespace dwcore
