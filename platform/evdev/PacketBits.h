#pragma once

#include <cstdint>

// The bits of a packet that the evdev touchpad adds to the pad's own (TouchpadDevice.h).

// FingerState bit of a finger near the pad without playing it (BTN_TOOL_FINGER while BTN_TOUCH
// is up: hovering, or resting too lightly to count; or only a resting thumb on the pad). The pad
// acts on FingerPresent only.
constexpr std::int32_t FingerProximity = 0x200;
// ButtonState bit of the middle button; the pad acts on the first two bits only.
constexpr std::int32_t MiddleButton = 4;
