// The compressions an output may be written with: --compression and
// --quality checked against its format (ImageIO.h, CheckWriteChoices), the
// input's compression carried, each format's default.
#pragma once

#include <string>

#include "ImageIOCommon.h"

namespace dwcli {

// The compression as the table spells it ("PIZ" is "piz"), or empty when
// the format does not take it.
std::string CanonicalCompression(const std::string &format, const std::string &text);

// The compression an output gets when neither --compression nor an input
// of the same format chooses one (empty: the library's own default, which
// is zip for OpenEXR and TIFF). The one place that sets a format's default.
std::string DefaultCompression(const std::string &format);

// Puts a compression of the table (canonical) into the header.
void ApplyCompression(const std::string &format, const std::string &compression,
                      oiio::ImageSpec &spec);

}  // namespace dwcli
