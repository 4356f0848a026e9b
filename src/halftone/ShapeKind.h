/*
 * Numbers the dot shapes; ShapeCoverage and ShapeOutline treat Circle and unlisted values alike,
 * through default.
 */
#pragma once

#include <cstdint>

namespace dwcore {

enum ShapeKind : int32_t {
    Circle = 1,
    Square = 2,
    Line = 3,
    Star = 4,
    Star2 = 5,
    Hexagon = 6,
    Flower = 7,
    Number = 8,
    Triangle = 9,
    Heart = 10
};

}  // namespace dwcore
