// The built-in test card: a deterministic picture drawn in code, with smooth
// gradients (grey ramp, hue sweep, a shaded background), a face-like figure
// (shaded head, eyes, brows, nose, smile, hair) and fine detail (a zone
// plate, line gratings of 1 to 4 pixels, a one-pixel checkerboard, colour
// bars). Any size works; 960x540 is the demo's.
#pragma once

#include "dotweaver/pipeline/Pixels.h"

namespace dwcli {

// 8-bit straight RGBA, fully opaque.
Rgba DrawTestCard(int width, int height);

}  // namespace dwcli
