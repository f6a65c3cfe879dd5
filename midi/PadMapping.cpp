#include "midi/PadMapping.h"

#include "midi/MidiMessages.h"
#include "midi/MidiOutput.h"
#include "midi/MidiUtils.h"
#include "pad/Round.h"

#include <cstdint>

namespace {

constexpr double FixedVelocity = 0.9;

// The steps of one pad event, sharing its event kind and one message buffer.
class TPadMessageSender {
public:
    TPadMessageSender(TPadEvent event, TMidiOutputPort& output) : FEvent(event), FOutput(output) {}

    void SendNote(int channel, int& slot, double value, double velocity) {
        const int note = RoundHalfEven(value * 48 + 42); // 42..90
        if (FEvent == peDrag && note == slot)
            return;
        const auto vel = static_cast<std::uint8_t>(RoundHalfEven(velocity * MidiDataMax));
        if (FEvent == peRelease || FEvent == peDrag) {
            // Nothing is held when the box was ticked with the button down, or for the release
            // of the click that switched the pad on: there is no note to switch off.
            if (slot != NoHeldNote) {
                Set(MidiStatus::NoteOff, static_cast<std::uint8_t>(slot), vel);
                SendAxisMessage(channel);
            }
            slot = NoHeldNote;
        }
        if (FEvent == pePress || FEvent == peDrag) {
            Set(MidiStatus::NoteOn, static_cast<std::uint8_t>(note), vel);
            SendAxisMessage(channel);
            slot = note;
        }
    }

    void SendPitchWheel(int channel, double value) {
        const auto bend = static_cast<unsigned>(RoundHalfEven(value * MidiPitchWheelMax));
        const std::string bytes = SplitSevenBitBytes(bend, 2); // MSB first; fits the SSO buffer
        Set(MidiStatus::PitchWheel, static_cast<std::uint8_t>(bytes[1]),
            static_cast<std::uint8_t>(bytes[0]));
        SendAxisMessage(channel);
    }

    void SendControlChange(int channel, int controller, double value) {
        Set(MidiStatus::ControlChange, static_cast<std::uint8_t>(controller),
            static_cast<std::uint8_t>(RoundHalfEven(value * MidiDataMax)));
        SendAxisMessage(channel);
    }

private:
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

} // namespace

void SendPadMessages(TPadEvent event, const TPadPosition& position, const TPadMapping& mapping,
                     int& xHeldNote, int& yHeldNote, TMidiOutputPort& output) {
    TPadMessageSender sender(event, output);
    const double velocity = mapping.ZVelocity ? position.Z : FixedVelocity;
    const TAxisMapping& x = mapping.X;
    const TAxisMapping& y = mapping.Y;
    const TAxisMapping& z = mapping.Z;
    if (x.Note)
        sender.SendNote(x.Channel, xHeldNote, position.X, velocity);
    if (x.Pitch)
        sender.SendPitchWheel(x.Channel, position.X);
    if (x.Control)
        sender.SendControlChange(x.Channel, x.Controller, position.X);
    if (y.Note)
        sender.SendNote(y.Channel, yHeldNote, position.Y, velocity);
    if (y.Pitch)
        sender.SendPitchWheel(y.Channel, position.Y);
    if (y.Control)
        sender.SendControlChange(y.Channel, y.Controller, position.Y);
    if (z.Pitch)
        sender.SendPitchWheel(z.Channel, position.Z);
    if (z.Control)
        sender.SendControlChange(z.Channel, z.Controller, position.Z);
}
