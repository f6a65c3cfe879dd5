#pragma once

#include "base/MidiMessages.h"
#include "midi/AxisTuning.h"
#include "pad/PadState.h"
#include "ports/MidiOutService.h"

class TMidiOutputPort;

// What one axis sends, as its group of controls shows it at this moment.
struct TAxisMapping {
    int Channel = 0;      // 0..15 (MIDI channels 1..16)
    bool Note = false;    // "Note (CLICK)"; never set for Z
    bool Pitch = false;   // "Pitch wheel"
    bool Control = false; // "Control change:"
    int Controller = 1;   // 0..119
    TAxisTuning Tuning;   // notes, scale, inversion; its defaults give the fixed mapping
};

struct TPadMapping {
    TAxisMapping X, Y, Z;
    bool ZVelocity = true; // note velocity from Z, else 0.9
};

// What the synth has been told of its pitch-bend range, for each channel, on which opening of the
// output. An axis whose pitch follows the pad bends by its own range, so before it plays it
// tells the synth that range (registered parameter 0, then the null parameter, so that no later
// data entry changes it), and again once the output is opened anew or the range changes.
struct TBendRangeState {
    TMidiOutHandle Handle = 0;
    int Told[MidiChannels] = {}; // semitones; 0: not told
};

// Sends the messages a pad event calls for, in their fixed order: X note, X pitch wheel,
// X control change, then the same for Y, then Z pitch wheel and control change. The position
// must already be clamped to 0..1. The held-note slots are read and written: a held note ends
// (on the channel it went to) at a release, a drag onto another note and a new press, also once
// its axis has stopped playing notes; a note on has a velocity of at least 1.
// An axis that plays notes with its pitch following the pad sends, in place of the plain wheel,
// the bend from its held note (or, with none held, from the note a press would play) to the
// position's exact pitch; with bendRanges, it first tells the synth its range where needed.
// Allocates nothing.
void SendPadMessages(TPadEvent event, const TPadPosition& position, const TPadMapping& mapping,
                     THeldNote& xHeldNote, THeldNote& yHeldNote, TMidiOutputPort& output,
                     TBendRangeState* bendRanges = nullptr);

// The release that the pad did not see (it was switched off, or a failure took the button's
// release): a note off for each note held, X then Y, on the channel its note on went to, with
// the velocity a release at position would have; both slots then hold none. Nothing else is sent.
void EndHeldNotes(const TPadPosition& position, const TPadMapping& mapping, THeldNote& xHeldNote,
                  THeldNote& yHeldNote, TMidiOutputPort& output);
