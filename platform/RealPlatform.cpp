/*
 * Builds the MIDI output, touchpad and cursor into one TPlatform; the touchpad is given
 * HALUMO_TOUCHPAD_REPLAY's value, empty when unset.
 */
#include "platform/RealPlatform.h"

#include "platform/EvdevTouchpad.h"
#include "platform/QtCursor.h"
#include "platform/RtMidiOutService.h"

TPlatform MakeRealPlatform() {
    TPlatform platform;
    platform.MidiOut = std::make_unique<TRtMidiOutService>();
    platform.Touchpad =
        std::make_unique<TEvdevTouchpad>(qEnvironmentVariable("HALUMO_TOUCHPAD_REPLAY"));
    platform.Cursor = std::make_unique<TQtCursor>();
    return platform;
}
