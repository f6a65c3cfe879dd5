/*
 * Builds the set of Linux services; both touchpad environment variables are read during this call,
 * and the recording's is passed to the touchpad first.
 */
#include "platform/linux/RealPlatform.h"

#include "platform/evdev/EvdevTouchpad.h"
#include "platform/linux/QtCursor.h"
#include "platform/linux/midi/LinuxMidiOutService.h"

TPlatform MakeRealPlatform() {
    TPlatform platform;
    platform.MidiOut = std::make_unique<TLinuxMidiOutService>();
    platform.Touchpad = std::make_unique<TEvdevTouchpad>(
        qEnvironmentVariable("HALUMO_TOUCHPAD_REPLAY"), qEnvironmentVariable("HALUMO_TOUCHPAD"));
    platform.Cursor = std::make_unique<TQtCursor>();
    return platform;
}
