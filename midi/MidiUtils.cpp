/*
 * Helpers around MIDI output: one cuts a number into 7-bit bytes, one sends a registered parameter
 * as a run of control changes, and two fill string lists with device and controller names. They
 * keep no state and do not call each other. The parameter goes out through the port's
 * SendShortMessage, so the port's rules for dropping messages apply to each part of it, while the
 * device list asks the service directly. Both list functions append without clearing, so a line's
 * index equals the device id or controller number only if the list came in empty.
 */
#include "midi/MidiUtils.h"

#include "base/MidiMessages.h"
#include "midi/MidiOutput.h"
#include "ports/MidiOutService.h"

#include <QStringList>

#include <optional>
#include <string>

// Const data at namespace scope is local to its file by default; the extern declaration in the
// header is what lets other files link to this table. Position alone ties a name to its
// controller, so an entry added or removed in the middle shifts all later ones. An entry too few
// still compiles and leaves a null pointer at the end. The table stops at 119 because MIDI uses
// 120 to 127 for channel mode messages.
const char* const ControllerNames[ControllerNameCount] = {
    "000 - Bank Select",
    "001 - Modulation Wheel or Lever",
    "002 - Breath Controller",
    "003 - <Undefined>",
    "004 - Foot Controller",
    "005 - Portamento Time",
    "006 - Data Entry MSB",
    "007 - Channel Volume",
    "008 - Balance",
    "009 - <Undefined>",
    "010 - Pan",
    "011 - Expression Controller",
    "012 - Effect Control 1",
    "013 - Effect Control 2",
    "014 - <Undefined>",
    "015 - <Undefined>",
    "016 - General Purpose Controller 1",
    "017 - General Purpose Controller 2",
    "018 - General Purpose Controller 3",
    "019 - General Purpose Controller 4",
    "020 - <Undefined>",
    "021 - <Undefined>",
    "022 - <Undefined>",
    "023 - <Undefined>",
    "024 - <Undefined>",
    "025 - <Undefined>",
    "026 - <Undefined>",
    "027 - <Undefined>",
    "028 - <Undefined>",
    "029 - <Undefined>",
    "030 - <Undefined>",
    "031 - <Undefined>",
    "032 - LSB for Control 0 (Bank Select)",
    "033 - LSB for Control 1 (Modulation Wheel or Lever)",
    "034 - LSB for Control 2 (Breath Controller)",
    "035 - LSB for Control 3",
    "036 - LSB for Control 4 (Foot Controller)",
    "037 - LSB for Control 5 (Portamento Time)",
    "038 - LSB for Control 6 (Data Entry)",
    "039 - LSB for Control 7 (Channel Volume)",
    "040 - LSB for Control 8 (Balance)",
    "041 - LSB for Control 9",
    "042 - LSB for Control 10 (Pan)",
    "043 - LSB for Control 11 (Expression Controller)",
    "044 - LSB for Control 12 (Effect control 1)",
    "045 - LSB for Control 13 (Effect control 2)",
    "046 - LSB for Control 14",
    "047 - LSB for Control 15",
    "048 - LSB for Control 16 (General Purpose Controller 1)",
    "049 - LSB for Control 17 (General Purpose Controller 2)",
    "050 - LSB for Control 18 (General Purpose Controller 3)",
    "051 - LSB for Control 19 (General Purpose Controller 4)",
    "052 - LSB for Control 20",
    "053 - LSB for Control 21",
    "054 - LSB for Control 22",
    "055 - LSB for Control 23",
    "056 - LSB for Control 24",
    "057 - LSB for Control 25",
    "058 - LSB for Control 26",
    "059 - LSB for Control 27",
    "060 - LSB for Control 28",
    "061 - LSB for Control 29",
    "062 - LSB for Control 30",
    "063 - LSB for Control 31",
    "064 - Damper Pedal On/off (Sustain)",
    "065 - Portamento On/Off",
    "066 - Sustenuto On/Off",
    "067 - Soft Pedal On/Off",
    "068 - Legato Footswitch",
    "069 - Hold 2",
    "070 - Sound Controller 1 (default: Sound Variation)",
    "071 - Sound Controller 2 (default: Timbre/Harmonic Intens.)",
    "072 - Sound Controller 3 (default: Release Time)",
    "073 - Sound Controller 4 (default: Attack Time)",
    "074 - Sound Controller 5 (default: Brightness)",
    "075 - Sound Controller 6 (default: Decay Time)",
    "076 - Sound Controller 7 (default: Vibrato Rate)",
    "077 - Sound Controller 8 (default: Vibrato Depth)",
    "078 - Sound Controller 9 (default: Vibrato Delay)",
    "079 - Sound Controller 10 (default: <Undefined>)",
    "080 - General Purpose Controller 5",
    "081 - General Purpose Controller 6",
    "082 - General Purpose Controller 7",
    "083 - General Purpose Controller 8",
    "084 - Portamento Control",
    "085 - <Undefined>",
    "086 - <Undefined>",
    "087 - <Undefined>",
    "088 - <Undefined>",
    "089 - <Undefined>",
    "090 - <Undefined>",
    "091 - Effects 1 Depth",
    "092 - Effects 2 Depth",
    "093 - Effects 3 Depth",
    "094 - Effects 4 Depth",
    "095 - Effects 5 Depth",
    "096 - Data Increment (Data Entry +1)",
    "097 - Data Decrement (Data Entry -1)",
    "098 - Non-Registered Parameter Number (NRPN) - LSB",
    "099 - Non-Registered Parameter Number (NRPN) - MSB",
    "100 - Registered Parameter Number (RPN) - LSB*",
    "101 - Registered Parameter Number (RPN) - MSB*",
    "102 - <Undefined>",
    "103 - <Undefined>",
    "104 - <Undefined>",
    "105 - <Undefined>",
    "106 - <Undefined>",
    "107 - <Undefined>",
    "108 - <Undefined>",
    "109 - <Undefined>",
    "110 - <Undefined>",
    "111 - <Undefined>",
    "112 - <Undefined>",
    "113 - <Undefined>",
    "114 - <Undefined>",
    "115 - <Undefined>",
    "116 - <Undefined>",
    "117 - <Undefined>",
    "118 - <Undefined>",
    "119 - <Undefined>",
};

std::string SplitSevenBitBytes(unsigned value, int count) {
    if (count <= 0)
        return {};
    std::string bytes(static_cast<std::size_t>(count), '\0');
    // Filled from the back, since each pass takes the lowest seven bits that remain. With value
    // 300 and count 2, the last byte gets 300 & 127 = 44, then 300 >> 7 = 2 goes in front, giving
    // 2, 44. Once value runs out, the remaining leading bytes are 0.
    for (int i = count - 1; i >= 0; --i) {
        bytes[static_cast<std::size_t>(i)] = static_cast<char>(value & 0x7F);
        value >>= 7;
    }
    return bytes;
}

void SendRegisteredParameter(TMidiOutputPort& output, int channel, int parameter, int value,
                             int lsb) {
    // The order matters: a receiver applies data entry to the parameter selected last, so both
    // number halves precede the value and the null selection comes after it. The shift binds
    // tighter than the mask, so parameter 130 gives 1 for the high half and 2 for the low half.
    const int controls[][2] = {{MidiRpnMsb, parameter >> 7 & MidiDataMax},
                               {MidiRpnLsb, parameter & MidiDataMax},
                               {MidiDataEntryMsb, value},
                               {MidiDataEntryLsb, lsb},
                               {MidiRpnMsb, MidiRpnNull},
                               {MidiRpnLsb, MidiRpnNull}};
    for (const auto& [controller, data] : controls) {
        // Covers an omitted lsb, and would skip a negative value too. The number halves are masked
        // and so cannot be negative.
        if (data < 0)
            continue;
        // The channel is merged into the low four bits of the status byte, so one above 15 would
        // alter the kind of message. Data must stay within 127, because the port drops larger data
        // bytes.
        const std::uint8_t message[3] = {
            static_cast<std::uint8_t>(MidiStatus::ControlChange | channel),
            static_cast<std::uint8_t>(controller), static_cast<std::uint8_t>(data)};
        output.SendShortMessage(message);
    }
}

void ListMidiOutputDevices(IMidiOutService& service, QStringList& strings) {
    const int count = service.DeviceCount();
    // Ids run from 0 to count - 1, with the count read once before the loop; with no devices the
    // list is left as it was.
    for (int id = 0; id < count; ++id) {
        // The line index is the device id, so an unreadable device still gets its line.
        const std::optional<std::string> name = service.DeviceName(id);
        if (!name) {
            strings.append(QStringLiteral("(device %1 unavailable)").arg(id));
            continue;
        }
        // The length is passed explicitly, so the conversion does not depend on a terminating
        // zero.
        strings.append(QString::fromUtf8(name->data(), static_cast<qsizetype>(name->size())));
    }
}

void ListControllerNames(QStringList& strings) {
    for (const char* name : ControllerNames)
        strings.append(QString::fromLatin1(name));
}
