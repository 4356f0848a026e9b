// Derivation of a frame's render constants from its settings and worlds.
#pragma once

#include "settings/RenderContext.h"

namespace dwcore {

// Derives every per-frame constant. The record must be zeroed, with settings,
// worlds, pixel format and downsample factors filled and input_world set.
void PrepareRenderContext(RenderContext *ctx);

}  // namespace dwcore
