#include "midi/PadMapping.h"

#include "base/MidiMessages.h"
#include "midi/MidiOutput.h"
#include "midi/MidiUtils.h"
#include "pad/Round.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr double FixedVelocity = 0.9;
constexpr std::uint8_t MinNoteVelocity = 1;

// The steps of one pad event, sharing its event kind and one message buffer.
class TPadMessageSender {
public:
    TPadMessageSender(TPadEvent event, TMidiOutputPort& output) : FEvent(event), FOutput(output) {}

    // A press plays the position's note, a drag onto another note moves to it, a release ends
    // it. The note held ends on the channel and note its note on went to, also when the axis's
    // channel changed or its box was unticked meanwhile, and before a second press plays: a
    // note whose release was never seen must not sound on.
    void SendNote(const TAxisMapping& axis, THeldNote& held, double value, double velocity) {
        if (FEvent == peMove)
            return;
        const int note = PadNote(axis.Tuning, value); // 42..90 with the default tuning
        if (FEvent == peDrag && (!axis.Note || note == held.Note))
            return;
        // Nothing is held when the box was ticked with the button down, or for the release of
        // the click that switched the pad on: there is no note to switch off.
        EndNote(held, velocity);
        if (axis.Note && FEvent != peRelease) {
            const auto vel = static_cast<std::uint8_t>(RoundHalfEven(velocity * MidiDataMax));
            // Velocity 0 would make the note on a note off: the lightest touch still sounds.
            Set(MidiStatus::NoteOn, static_cast<std::uint8_t>(note),
                std::max(vel, MinNoteVelocity));
            SendAxisMessage(axis.Channel);
            held = {note, axis.Channel};
        }
    }

    void EndNote(THeldNote& held, double velocity) {
        if (held.Note == NoHeldNote)
            return;
        Set(MidiStatus::NoteOff, static_cast<std::uint8_t>(held.Note),
            static_cast<std::uint8_t>(RoundHalfEven(velocity * MidiDataMax)));
        SendAxisMessage(held.Channel);
        held.Note = NoHeldNote;
    }

    void SendPitchWheel(int channel, double value) {
        SendBend(channel,
                 static_cast<unsigned>(RoundHalfEven(value * MidiPitchWheelMax))); // 8192 = centre
    }

    // The wheel of an axis whose pitch follows the pad: from the note it holds, or else from the
    // note that a press would play, to the exact pitch.
    void SendFollowingBend(int channel, const TAxisTuning& tuning, int heldNote, double value) {
        const int note = heldNote != NoHeldNote ? heldNote : PadNote(tuning, value);
        SendBend(channel, static_cast<unsigned>(FollowingBend(tuning, value, note)));
    }

    // Registered parameter 0 (pitch-bend sensitivity) := range semitones, then the null
    // parameter; once for each opening of the output, channel and range.
    void TellBendRange(int channel, int range, TBendRangeState& state) {
        const TMidiOutHandle handle = FOutput.DeviceHandle();
        if (state.Handle != handle) {
            state = {};
            state.Handle = handle;
        }
        if (state.Told[channel] == range)
            return;
        SendRegisteredParameter(FOutput, channel, 0, range, 0);
        state.Told[channel] = range;
    }

    void SendControlChange(int channel, int controller, double value) {
        Set(MidiStatus::ControlChange, static_cast<std::uint8_t>(controller),
            static_cast<std::uint8_t>(RoundHalfEven(value * MidiDataMax)));
        SendAxisMessage(channel);
    }

private:
    void SendBend(int channel, unsigned bend) {
        const std::string bytes = SplitSevenBitBytes(bend, 2); // MSB first; fits the SSO buffer
        Set(MidiStatus::PitchWheel, static_cast<std::uint8_t>(bytes[1]),
            static_cast<std::uint8_t>(bytes[0]));
        SendAxisMessage(channel);
    }

    void Set(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
        FMessage[0] = status;
        FMessage[1] = data1;
        FMessage[2] = data2;
    }

    void SendAxisMessage(int channel) {
        FMessage[0] = static_cast<std::uint8_t>(FMessage[0] + channel);
        FOutput.SendShortMessage(FMessage);
    }

    TPadEvent FEvent;
    TMidiOutputPort& FOutput;
    std::uint8_t FMessage[3] = {};
};

// Z's inversion is for its wheel and controller; inverted, the mouse pad's constant Z = 1
// would give every note velocity 0, a note-off.
double NoteVelocity(const TPadMapping& mapping, const TPadPosition& position) {
    return mapping.ZVelocity ? position.Z : FixedVelocity;
}

// Note, pitch wheel and control change of X or Y, in this order; a following wheel's range
// before them all.
void SendAxis(TPadMessageSender& sender, const TAxisMapping& axis, double value, double velocity,
              THeldNote& held, TBendRangeState* bendRanges) {
    const bool following = axis.Pitch && axis.Note && axis.Tuning.PitchFollowsPad;
    if (following && bendRanges)
        sender.TellBendRange(axis.Channel, axis.Tuning.BendRange, *bendRanges);
    if (axis.Note || held.Note != NoHeldNote)
        sender.SendNote(axis, held, value, velocity);
    if (following)
        sender.SendFollowingBend(axis.Channel, axis.Tuning, held.Note, value);
    else if (axis.Pitch)
        sender.SendPitchWheel(axis.Channel, value);
    if (axis.Control)
        sender.SendControlChange(axis.Channel, axis.Controller, value);
}

} // namespace

void SendPadMessages(TPadEvent event, const TPadPosition& position, const TPadMapping& mapping,
                     THeldNote& xHeldNote, THeldNote& yHeldNote, TMidiOutputPort& output,
                     TBendRangeState* bendRanges) {
    TPadMessageSender sender(event, output);
    const TAxisMapping& x = mapping.X;
    const TAxisMapping& y = mapping.Y;
    const TAxisMapping& z = mapping.Z;
    const double xValue = OrientedValue(x.Tuning, position.X);
    const double yValue = OrientedValue(y.Tuning, position.Y);
    const double zValue = OrientedValue(z.Tuning, position.Z);
    const double velocity = NoteVelocity(mapping, position);
    SendAxis(sender, x, xValue, velocity, xHeldNote, bendRanges);
    SendAxis(sender, y, yValue, velocity, yHeldNote, bendRanges);
    if (z.Pitch)
        sender.SendPitchWheel(z.Channel, zValue);
    if (z.Control)
        sender.SendControlChange(z.Channel, z.Controller, zValue);
}

void EndHeldNotes(const TPadPosition& position, const TPadMapping& mapping, THeldNote& xHeldNote,
                  THeldNote& yHeldNote, TMidiOutputPort& output) {
    TPadMessageSender sender(peRelease, output);
    const double velocity = NoteVelocity(mapping, position);
    sender.EndNote(xHeldNote, velocity);
    sender.EndNote(yHeldNote, velocity);
}
