#pragma once

#include "midi/AxisTuning.h"
#include "midi/MpeSettings.h"

#include <string>

// The settings of one axis group and its further options.
struct TAxisSetup {
    int Channel = 0;            // 0..15 (MIDI channels 1..16)
    bool Note = false;          // "Note (CLICK)"; Z: never
    bool PitchWheel = false;    // "Pitch wheel"
    bool ControlChange = false; // "Control change:"
    bool Center = false;        // "Center"; Z: never
    int Controller = 1;         // 0..119
    TAxisTuning Tuning;

    bool operator==(const TAxisSetup&) const = default;
};

// Everything that a set-up keeps: what the window shows when it starts, unless a set-up file
// says otherwise.
struct TSetup {
    TSetup() {
        X.PitchWheel = true;
        Y.ControlChange = true;
    }

    std::string Device; // the device list entry's text; empty: the first entry
    bool Enabled = true;
    bool Touchpad = true; // "Use Synaptics TouchPad(TM)"
    bool Relative = true;
    TAxisSetup X, Y, Z;
    bool ZVelocity = true;
    TMpeSettings Mpe; // "Several fingers (MPE)" and its settings

    bool operator==(const TSetup&) const = default;
};
