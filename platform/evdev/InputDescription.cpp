/*
 * Tells a touchpad by capability bits alone, so an axis counts even without a declared range.
 */
#include "platform/evdev/InputDescription.h"

bool IsTouchpad(const TInputDescription& description) {
    return description.Axes[ABS_X] && description.Axes[ABS_Y] &&
           description.Keys[BTN_TOOL_FINGER] && !description.Keys[BTN_TOOL_PEN] &&
           !description.Keys[BTN_STYLUS] && !description.Properties[INPUT_PROP_DIRECT];
}
