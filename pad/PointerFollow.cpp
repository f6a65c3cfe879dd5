/*
 * Maps the captured pointer to a pad pixel, directly until Left is called and by steps from the
 * next Follow on; only Start brings direct mapping back.
 */
#include "pad/PointerFollow.h"

#include <algorithm>

void TPointerFollow::Start() {
    *this = TPointerFollow();
}

void TPointerFollow::Left() {
    FEscaped = true;
    FAway = true;
}

void TPointerFollow::Follow(int& x, int& y, int width, int height) {
    const int right = std::max(width - 1, 0), bottom = std::max(height - 1, 0);
    if (FAway) {
        // Back: no step yet, the point stays where it was left (inside the pad).
        FAway = false;
        FStepping = true;
        FPointX = std::clamp(FPointX, 0, right);
        FPointY = std::clamp(FPointY, 0, bottom);
    } else if (FStepping) {
        // With the point at 10, a pointer going from 50 to 53 moves it to 13.
        FPointX = std::clamp(FPointX + (x - FLastX), 0, right);
        FPointY = std::clamp(FPointY + (y - FLastY), 0, bottom);
    } else {
        FPointX = x;
        FPointY = y;
        return;
    }
    FLastX = x;
    FLastY = y;
    x = FPointX;
    y = FPointY;
}
