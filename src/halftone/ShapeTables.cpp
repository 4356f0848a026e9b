// The polygon shapes' vertices and the two 64 x 64 bit masks of the Flower
// and Heart shapes.
#include "halftone/ShapeTables.h"

namespace dwcore {

extern const float kStarUnitX[10] = {0.0f,         0.224514f,  0.95105654f,
                                              0.36332738f,  0.58778524f, 0.0f,
                                              -0.58778524f, -0.36332738f, -0.95105654f,
                                              -0.224514f};
extern const float kStarUnitY[10] = {-1.0f,      -0.309017f, -0.309017f, 0.11803399f,
                                              0.809017f,  0.382f,     0.809017f,  0.11803399f,
                                              -0.309017f, -0.309017f};
extern const float kHexagonUnitX[6] = {1.0f, 0.5f, -0.5f, -1.0f, -0.5f, 0.5f};
extern const float kHexagonUnitY[6] = {0.0f,        0.8660254f,  0.8660254f,
                                                0.0f,        -0.8660254f, -0.8660254f};

// Masks: one word per row, row 0 at the top (-y); column 0 (-x) is bit 63.
extern const uint64_t kFlowerMaskRows[64] = {
    0x0000000000000000ull, 0x0000000000000000ull,  // rows 0-1
    0x0000000000000000ull, 0x0000000000000000ull,  // rows 2-3
    0x00000003C0000000ull, 0x00000007E0000000ull,  // rows 4-5
    0x0000000FF0000000ull, 0x0000001FFC000000ull,  // rows 6-7
    0x000000FFFF000000ull, 0x000001FFFF800000ull,  // rows 8-9
    0x000003FFFFC00000ull, 0x000007FFFFE00000ull,  // rows 10-11
    0x000007FFFFE00000ull, 0x00000FFFFFE00000ull,  // rows 12-13
    0x00000FFFFFF00000ull, 0x00000FFFFFF00000ull,  // rows 14-15
    0x00000FFFFFE00000ull, 0x000007FFFFE0E000ull,  // rows 16-17
    0x001FC7FFFFE3F800ull, 0x007FF7FFFFCFFE00ull,  // rows 18-19
    0x00FFFBFFFFDFFE00ull, 0x00FFFDFFFFBFFF00ull,  // rows 20-21
    0x01FFFFFFFF7FFFC0ull, 0x07FFFEFFFF7FFFE0ull,  // rows 22-23
    0x1FFFFF7FFEFFFFF8ull, 0x3FFFFF3FFDFFFFFCull,  // rows 24-25
    0x3FFFFF9FF9FFFFFCull, 0x1FFFFFCFF3FFFFF8ull,  // rows 26-27
    0x1FFFFFC663FFFFF8ull, 0x0FFFFFE7E7FFFFF0ull,  // rows 28-29
    0x0FFFDFEFF7FBFFF0ull, 0x0FFFF1FFFF8FFFF0ull,  // rows 30-31
    0x0FFFFF1FF8FFFFE0ull, 0x0FFFFFFFFFFFFFE0ull,  // rows 32-33
    0x07FFFFFFFFFFFFE0ull, 0x07FFFFFFFFFFFFE0ull,  // rows 34-35
    0x07FFFF3FF8FFFFE0ull, 0x03FFF81FF83FFFC0ull,  // rows 36-37
    0x01FFE1EFF787FF80ull, 0x007FBFF7EFF8FE00ull,  // rows 38-39
    0x0000FFEC37FF0000ull, 0x0003FFFE7FFFC000ull,  // rows 40-41
    0x000FFFDE7BFFF000ull, 0x001FFFBE7DFFF800ull,  // rows 42-43
    0x001FFF7E7EFFF800ull, 0x003FFF7E7EFFFC00ull,  // rows 44-45
    0x003FFFFE7FFFFC00ull, 0x003FFFFFFFFFFC00ull,  // rows 46-47
    0x003FFFFFFFFFFC00ull, 0x003FFFFFFFFFFC00ull,  // rows 48-49
    0x003FFFFFFFFFFC00ull, 0x003FFFFFFFFFFC00ull,  // rows 50-51
    0x001FFFFE7FFFF800ull, 0x000FFFFE7FFFF000ull,  // rows 52-53
    0x000FFFFE7FFFF000ull, 0x0007FFFE7FFFE000ull,  // rows 54-55
    0x0007FFFC3FFFE000ull, 0x0007FFF81FFFE000ull,  // rows 56-57
    0x0007FFF81FFFE000ull, 0x0003FFE007FFC000ull,  // rows 58-59
    0x0000000000000000ull, 0x0000000000000000ull,  // rows 60-61
    0x0000000000000000ull, 0x0000000000000000ull,  // rows 62-63
};

extern const uint64_t kHeartMaskRows[64] = {
    0x0000000000000000ull, 0x0000000000000000ull,  // rows 0-1
    0x0000000000000000ull, 0x0000000000000000ull,  // rows 2-3
    0x0000000000000000ull, 0x0000000000000000ull,  // rows 4-5
    0x0000000000000000ull, 0x0003FE00007FC000ull,  // rows 6-7
    0x001FFFC003FFF800ull, 0x003FFFE007FFFC00ull,  // rows 8-9
    0x007FFFF80FFFFE00ull, 0x00FFFFFC3FFFFF80ull,  // rows 10-11
    0x01FFFFFC3FFFFF80ull, 0x03FFFFFE7FFFFFC0ull,  // rows 12-13
    0x07FFFFFFFFFFFFE0ull, 0x07FFFFFFFFFFFFE0ull,  // rows 14-15
    0x0FFFFFFFFFFFFFF0ull, 0x0FFFFFFFFFFFFFF0ull,  // rows 16-17
    0x0FFFFFFFFFFFFFF0ull, 0x0FFFFFFFFFFFFFF0ull,  // rows 18-19
    0x1FFFFFFFFFFFFFF8ull, 0x1FFFFFFFFFFFFFF8ull,  // rows 20-21
    0x1FFFFFFFFFFFFFF8ull, 0x1FFFFFFFFFFFFFF8ull,  // rows 22-23
    0x0FFFFFFFFFFFFFF0ull, 0x0FFFFFFFFFFFFFF0ull,  // rows 24-25
    0x0FFFFFFFFFFFFFF0ull, 0x0FFFFFFFFFFFFFF0ull,  // rows 26-27
    0x07FFFFFFFFFFFFE0ull, 0x07FFFFFFFFFFFFE0ull,  // rows 28-29
    0x07FFFFFFFFFFFFE0ull, 0x03FFFFFFFFFFFFC0ull,  // rows 30-31
    0x03FFFFFFFFFFFFC0ull, 0x01FFFFFFFFFFFF80ull,  // rows 32-33
    0x00FFFFFFFFFFFF00ull, 0x00FFFFFFFFFFFF00ull,  // rows 34-35
    0x007FFFFFFFFFFE00ull, 0x003FFFFFFFFFFC00ull,  // rows 36-37
    0x001FFFFFFFFFF800ull, 0x000FFFFFFFFFF000ull,  // rows 38-39
    0x0007FFFFFFFFE000ull, 0x0003FFFFFFFFC000ull,  // rows 40-41
    0x0001FFFFFFFF8000ull, 0x0000FFFFFFFF0000ull,  // rows 42-43
    0x00007FFFFFFE0000ull, 0x00003FFFFFFC0000ull,  // rows 44-45
    0x00001FFFFFF80000ull, 0x00000FFFFFF00000ull,  // rows 46-47
    0x000007FFFFE00000ull, 0x000001FFFF800000ull,  // rows 48-49
    0x000000FFFF000000ull, 0x0000007FFE000000ull,  // rows 50-51
    0x0000003FFC000000ull, 0x0000001FF8000000ull,  // rows 52-53
    0x00000007E0000000ull, 0x00000003C0000000ull,  // rows 54-55
    0x0000000180000000ull, 0x0000000000000000ull,  // rows 56-57
    0x0000000000000000ull, 0x0000000000000000ull,  // rows 58-59
    0x0000000000000000ull, 0x0000000000000000ull,  // rows 60-61
    0x0000000000000000ull, 0x0000000000000000ull,  // rows 62-63
};

}  // namespace dwcore
