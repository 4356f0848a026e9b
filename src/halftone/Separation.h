// The process-colour separation of a source pixel, as the tone taps of the
// CMYK screens read it: SeparatedTone in records/NumberFormulas.inc.
#pragma once

#include "settings/Formulas.h"

namespace dwcore {

using scalar::SeparatedTone;

}  // namespace dwcore
