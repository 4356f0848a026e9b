// Print flaws: grain, black wear, paper tint.
// Pure functions of the pixel position and the frame's constants.
#include "rows/PrintTexture.h"

#include "halftone/IntHash.h"

namespace dwcore {

float PixelNoise(int x, int y, int stream) {
    return (float)IntHash24<HashWord>(x, y, stream) * kNoiseScale;
}

void ApplyChannelGrain(const RenderContext *ctx, int x, int y, float &red, float &green,
                       float &blue) {
    scalar::ChannelGrain(ctx, x, y, red, green, blue);
}

void ApplyPrintTexture(const RenderContext *ctx, int x, int y, float &red, float &green,
                       float &blue) {
    scalar::PrintTexture(ctx, x, y, red, green, blue);
}

}  // namespace dwcore
