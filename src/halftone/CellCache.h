// First-in first-out memo of cell dot radii for one screen and one thread.
#pragma once

#include <cstdint>

namespace dwcore {

struct HalftoneCellCacheEntry {
    bool valid;
    int32_t column;
    int32_t row;
    int32_t screen;
    float radius;
};

struct HalftoneCellCache {
    HalftoneCellCacheEntry entries[16];
    int32_t next_slot;
};

}  // namespace dwcore
