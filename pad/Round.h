#pragma once

#include <cmath>

// Nearest integer, halves to the even neighbour (46.5 -> 46, 63.5 -> 64). The FPU's default
// rounding mode does exactly this; v must be finite and within int range.
inline int RoundHalfEven(double v) {
    return static_cast<int>(std::nearbyint(v));
}
