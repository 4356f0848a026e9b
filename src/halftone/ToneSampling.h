// Tone of the source at a point, dot radius of a cell, half width of a line.
#pragma once

#include <cstdint>

#include "settings/RenderContext.h"

// Channel 0 luminance, 1 to 3 red, green, blue, 4 to 7 the tone of the
// cyan, magenta, yellow and black separations (the screen's index).
float SampleValue(const RenderContext *ctx, float x, float y, int channel);
float CellTone(const RenderContext *ctx, int32_t column, int32_t row, int32_t screen);
float ContinuousLineHalfWidth(const RenderContext *ctx, float u, float v, int screen);
