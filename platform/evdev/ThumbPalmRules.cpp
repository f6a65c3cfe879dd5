/*
 * Takes from the layout the limits that the inline rules test.
 */
#include "platform/evdev/ThumbPalmRules.h"

TThumbPalmRules::TThumbPalmRules(const TTouchpadLayout& layout)
    : FRestingThumbs(layout.RestingThumbs), FButtonAreaTop(layout.ButtonAreaTop),
      FMoveLimit(layout.ThumbMoveLimit) {}
