// Float to 32-bit integer conversion with a defined result for every input.
//
// A plain cast is undefined when the value does not fit the integer type, and
// lattice indices can come from arbitrarily far points. This conversion
// truncates towards zero like a cast for every value that fits, saturates
// out-of-range values at INT32_MIN / INT32_MAX (so +inf gives INT32_MAX and
// -inf gives INT32_MIN) and maps NaN to 0.
#pragma once

#include <cstdint>

namespace dwcore {

inline int32_t FloatToInt32(float f) {
    if (f != f) {
        return 0;
    }
    if (f >= 2147483648.0f) {
        return INT32_MAX;
    }
    if (f < -2147483648.0f) {
        return INT32_MIN;
    }
    return (int32_t)f;
}

// True when f is finite and its truncation fits a 32-bit signed integer.
inline bool FloatFitsInt32(float f) {
    return f >= -2147483648.0f && f < 2147483648.0f;
}

// Two's-complement wrapping add of 32-bit integers (no signed overflow).
inline int32_t WrapAddInt32(int32_t a, int32_t b) {
    return (int32_t)(uint32_t)((uint32_t)a + (uint32_t)b);
}

}  // namespace dwcore
