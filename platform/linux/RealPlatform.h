#pragma once

#include "ports/Platform.h"

// The Linux services the app runs with: RtMidi output, the evdev touchpad (the one
// HALUMO_TOUCHPAD names, or the recording HALUMO_TOUCHPAD_REPLAY names), and the Qt/X11 cursor.
TPlatform MakeRealPlatform();
