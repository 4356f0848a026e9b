// Print flaws: grain, black wear and paper tint.
#pragma once

#include "settings/RenderContext.h"

float PixelNoise(int x, int y, int stream);
void ApplyChannelGrain(const RenderContext *ctx, int x, int y, float &red, float &green,
                       float &blue);
void ApplyPrintTexture(const RenderContext *ctx, int x, int y, float &red, float &green,
                       float &blue);
