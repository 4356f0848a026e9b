// The digit a Number cell shows: fixed per (column, row, screen), 1..9.
#pragma once

#include <cstdint>

#include "halftone/IntHash.h"

namespace dwcore {

// Word is the hash word: uint32_t in the Windows build, 64 bits elsewhere
// (HashWord picks the native one).
template <class Word>
inline int32_t NumberDigit(int32_t column, int32_t row, int32_t screen) {
    // screen * 17 + 97 in wrapping 32-bit arithmetic (screens are 0..3).
    int32_t salt = (int32_t)((uint32_t)screen * 17u + 97u);
    uint32_t q = IntHash24<Word>(column, row, salt);
    // 0x1.000002p-24f is the float nearest 1/16777215 (bits 0x33800001).
    float g = (float)q * 0x1.000002p-24f;
    int32_t n = (int32_t)(g * 9.0f);  // g <= 1, so 0..9 always fits
    return (n < 8 ? n : 8) + 1;
}

}  // namespace dwcore
