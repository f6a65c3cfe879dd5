#pragma once

#include <cstddef>
#include <cstdint>

// The kinds of channel message: the high four bits of a status byte. The low four bits carry
// the channel, 0..15 (MIDI channels 1..16).
namespace MidiStatus {
constexpr std::uint8_t NoteOff = 0x80;
constexpr std::uint8_t NoteOn = 0x90;
constexpr std::uint8_t PolyPressure = 0xA0;
constexpr std::uint8_t ControlChange = 0xB0;
constexpr std::uint8_t ProgramChange = 0xC0;
constexpr std::uint8_t ChannelPressure = 0xD0;
constexpr std::uint8_t PitchWheel = 0xE0;
constexpr std::uint8_t FirstSystem = 0xF0; // 0xF0..0xFF: system messages, no channel
constexpr std::uint8_t KindMask = 0xF0;
constexpr std::uint8_t ChannelMask = 0x0F;
} // namespace MidiStatus

constexpr int MidiChannels = 16;
constexpr int MidiNotes = 128;
constexpr int MidiControllers = 128;
// A data byte holds 0..127; a byte with the high bit set is a status byte.
constexpr int MidiDataMax = 127;
constexpr std::uint8_t MidiStatusBit = 0x80;
// Controller 64, Damper Pedal (Sustain): 0..63 up, 64..127 down.
constexpr int MidiDamperPedal = 64;
// The registered parameters: 101 and 100 choose one (127, 127: none), 6 and 38 set its value.
constexpr std::uint8_t MidiDataEntryMsb = 6, MidiDataEntryLsb = 38;
constexpr std::uint8_t MidiRpnLsb = 100, MidiRpnMsb = 101, MidiRpnNull = 127;
// The pitch wheel's 14-bit value: 0..16383, 8192 = centre.
constexpr int MidiPitchWheelMax = 16383;
constexpr int MidiPitchWheelCentre = 8192;

// A short message as the output service takes it: status in the low byte, then data1, data2.
constexpr std::uint32_t PackShortMessage(std::uint32_t status, std::uint32_t data1,
                                         std::uint32_t data2) {
    return status | data1 << 8 | data2 << 16;
}

// Byte index (0 status, 1 data1, 2 data2) of a packed short message.
constexpr std::uint8_t ShortMessageByte(std::uint32_t message, int index) {
    return static_cast<std::uint8_t>(message >> (8 * index) & 0xFF);
}

// Whether a packed short message switches a note off: a Note off, or a Note on of velocity 0.
constexpr bool IsNoteOffMessage(std::uint32_t message) {
    const std::uint8_t kind = ShortMessageByte(message, 0) & MidiStatus::KindMask;
    return kind == MidiStatus::NoteOff ||
           (kind == MidiStatus::NoteOn && ShortMessageByte(message, 2) == 0);
}

// Bytes in a channel message of this status: 3, or 2 for program change and channel pressure;
// 0 for a system message or a data byte.
constexpr std::size_t ChannelMessageSize(std::uint8_t status) {
    switch (status & MidiStatus::KindMask) {
    case MidiStatus::NoteOff:
    case MidiStatus::NoteOn:
    case MidiStatus::PolyPressure:
    case MidiStatus::ControlChange:
    case MidiStatus::PitchWheel:
        return 3;
    case MidiStatus::ProgramChange:
    case MidiStatus::ChannelPressure:
        return 2;
    default:
        return 0;
    }
}
