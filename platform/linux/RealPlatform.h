#pragma once

#include "platform/Platform.h"

// The Linux services the app runs with: RtMidi output, the evdev touchpad (or the recording
// named by HALUMO_TOUCHPAD_REPLAY), and the Qt/X11 cursor.
TPlatform MakeRealPlatform();
