#pragma once

#include "ports/MidiOutService.h"

#include <QString>

#include <array>

// The two lines under the MIDI panel, in the user's words: where the messages go, and what keeps
// them from going there; an empty line has nothing to say. ConditionTip says more of the
// condition than fits on a label.
struct TMidiStatusText {
    QString Route;
    QString Condition;
    QString ConditionTip;
    bool operator==(const TMidiStatusText&) const = default;
};

// "JACK server stopped, waiting"; empty for mcNone. Short enough for a label.
QString MidiConditionText(TMidiOutCondition condition);
// The rest of what there is to say of a condition, for a tooltip; empty when the text says all.
QString MidiConditionTip(TMidiOutCondition condition);
// An open output: "Halumo:out → 2 connections", "→ fluidsynth-midi:midi_00 (not there, waiting)".
TMidiStatusText MidiStatusText(const TMidiOutStatus& status);
// When no MIDI output can be offered, and why.
TMidiStatusText NoMidiOutputText(TMidiOutCondition problem);

// What an information label says, and its tooltip.
struct TLabelText {
    QString Text;
    QString Tip;
    bool operator==(const TLabelText&) const = default;
};

// What Label1 and Label2 say. With the pad off: the status's route and condition where they have
// something to say; else Label2 the pointer's note, if there is one; else each its hint (how to
// play, how to stop). With the pad on, how to play is no hint and how to stop must stay: Label1
// says the condition, else the route; Label2 the pointer's note, else how to stop. What a label
// leaves out of the status goes in its tooltip, as does a condition's tip; Label2's tooltip is
// the note's while there is one.
std::array<TLabelText, 2> MidiStatusLabels(const TMidiStatusText& status,
                                           const std::array<TLabelText, 2>& hints,
                                           const TLabelText& pointerNote, bool padOn);
// The tooltip of a label that shows `shown` of its text: its tip, and the whole text before it
// once the text was cut short.
QString LabelTip(const TLabelText& label, const QString& shown);

// The touchpad option while a touchpad recording is read: "Reading recording… 42 %".
QString RecordingProgressText(int percent);
