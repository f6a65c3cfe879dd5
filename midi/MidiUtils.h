#pragma once

#include <string>

class IMidiOutService;
class TMidiOutputPort;
#include <QStringList>

constexpr int ControllerNameCount = 120;

// "000 - Bank Select" .. "119 - <Undefined>"; the index is the controller number.
extern const char* const ControllerNames[ControllerNameCount];

// Value cut into count 7-bit bytes, most significant first; bits above 7 * count are dropped.
// Empty for count <= 0. No allocation for count <= 15 (the string's own buffer).
std::string SplitSevenBitBytes(unsigned value, int count);

// Sets registered parameter `parameter` (0..16383) of a channel (0..15): its number into
// controllers 101 and 100, value into data entry 6, and lsb into 38 unless it is negative; then
// the null parameter (127, 127), so that no later data entry changes it.
void SendRegisteredParameter(TMidiOutputPort& output, int channel, int parameter, int value,
                             int lsb = -1);

// Appends one line per output device, in device-id order, so line k names device k.
void ListMidiOutputDevices(IMidiOutService& service, QStringList& strings);

// Appends the 120 controller names in controller order.
void ListControllerNames(QStringList& strings);
