// Associated (premultiplied) alpha in files, and the straight alpha the
// command renders with.
//
// The host's worlds hold straight colour. A file whose colour is already
// multiplied by its alpha (OpenEXR by definition; a TIFF that says so) is
// divided by alpha on reading and multiplied again on writing:
//   - float: c / a and c * a in single precision; a round trip returns
//     every colour within one unit in the last place (relative 2^-23) and
//     exactly when written as half.
//   - 8 and 16 bits: c * max / a and c * a / max, rounded to nearest, the
//     straight colour capped at max (a round trip of colour <= alpha is
//     exact).
// Where alpha is 0 there is nothing to divide by: the colour is kept as
// stored on reading, and written as 0.
#pragma once

#include "dotweaver/pipeline/Pixels.h"

namespace dwcli {

// How the colour of the files read relates to their alpha: each file's own
// convention (auto), or as the user says.
enum class AlphaMode { kAuto, kStraight, kPremultiplied };

// "auto", "straight", "premultiplied"; CliError (exit 2) otherwise.
AlphaMode ParseAlphaMode(const std::string &text);

// Divides colour by alpha, in place.
void Unpremultiply(Rgba &px);

// Multiplies colour by alpha, from `in` into `out` (same size and type).
void Premultiply(const Rgba &in, Rgba &out);

}  // namespace dwcli
