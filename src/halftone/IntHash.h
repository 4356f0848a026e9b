// The integer hash behind the Number digit and the pixel noise. It runs on
// unsigned words of the platform's native long width; tests instantiate both
// widths so either deliverable's results stay checked on any machine.
#pragma once

#include <cstdint>
#include <type_traits>

#ifndef DOTWEAVER_HASH_WORD
#define DOTWEAVER_HASH_WORD unsigned long
#endif

namespace dwcore {

typedef DOTWEAVER_HASH_WORD HashWord;

// Low 24 bits of: h = a*374761393 + b*668265263 + c*2246822519;
// h ^= h >> 13; h *= 1274126177; h ^= h >> 16. Arguments are sign-extended
// (or taken as 32-bit patterns) into Word, every step wraps at Word's width.
template <class Word>
inline uint32_t IntHash24(int32_t a, int32_t b, int32_t c) {
    static_assert(sizeof(Word) == 4 || sizeof(Word) == 8, "32- or 64-bit words");
    // Converting through the signed type of the same width sign-extends.
    typedef typename std::conditional<sizeof(Word) == 8, int64_t, int32_t>::type SignedWord;
    Word h = (Word)(SignedWord)a * (Word)374761393u + (Word)(SignedWord)b * (Word)668265263u +
             (Word)(SignedWord)c * (Word)2246822519u;
    h = h ^ (h >> 13);
    h = h * (Word)1274126177u;
    h = h ^ (h >> 16);
    return (uint32_t)(h & (Word)0xFFFFFFu);
}

}  // namespace dwcore
