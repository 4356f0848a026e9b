// Colour: the conversions between the files' colour space and the tone
// space the effect sees (ImageIO.h, SetToneSpaces).
#pragma once

#include <memory>

#include <OpenImageIO/color.h>

#include "image-module/ImageIOCommon.h"

namespace dwcli {

struct ToneConversion {
    oiio::ColorProcessorHandle to_tone, to_file;
};

// The conversions SetToneSpaces set; null when there is no tone space.
std::shared_ptr<const ToneConversion> Tone();

// Converts the colour of every pixel (alpha untouched), in place.
void ConvertColour(Rgba &px, const oiio::ColorProcessor &p);

}  // namespace dwcli
