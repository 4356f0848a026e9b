// The bit masks of the mask shapes (read-only, shared by all threads). One
// word per row, row 0 at the top (-y); column 0 (-x) is bit 63.
#pragma once

#include <cstdint>

extern const uint64_t kDotweaverFlowerMaskRows[64];
extern const uint64_t kDotweaverHeartMaskRows[64];
