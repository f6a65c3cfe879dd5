#pragma once

#include "platform/MidiOutService.h"

#include <QString>

// The two lines under the MIDI panel, in the user's words: where the messages go, and what keeps
// them from going there; an empty line has nothing to say.
struct TMidiStatusText {
    QString Route;
    QString Condition;
    bool operator==(const TMidiStatusText&) const = default;
};

// "JACK server stopped, waiting"; empty for mcNone.
QString MidiConditionText(TMidiOutCondition condition);
// An open output: "Halumo:out → 2 connections", "→ fluidsynth-midi:midi_00 (not there, waiting)".
TMidiStatusText MidiStatusText(const TMidiOutStatus& status);
// When no MIDI output can be offered, and why.
TMidiStatusText NoMidiOutputText(TMidiOutCondition problem);
// The touchpad option while a touchpad recording is read: "Reading recording… 42 %".
QString RecordingProgressText(int percent);
