#pragma once

#include "platform/linux/midi/MidiPortNames.h"

#include <string>
#include <vector>

// The MIDI systems the service speaks to; a lane or a line belongs to one of them.
enum TMidiSystem { msJack = 0, msAlsa = 1, MidiSystemCount = 2 };

// One line of the device list.
struct TMidiDevice {
    TMidiSystem System = msJack;
    bool Own = false;     // Halumo's own output port, which others connect to
    std::string PortName; // the system's full port name; empty for the own port
    std::string Name;     // what the user sees, at most MidiDeviceNameLength bytes
    bool Present = false;
    bool operator==(const TMidiDevice&) const = default;
};

// What one look at a MIDI system found: whether it is there, whether Halumo's own port is, and
// the other programs' ports that take MIDI.
struct TMidiSystemLook {
    bool Present = false;
    bool OwnPort = false;
    std::vector<TFoundPort> Ports;
    // The own port's full name where the system gives each instance its own ("Halumo-01:out" on
    // JACK for a second one); empty: the usual name.
    std::string OwnPortName;
};

// The list that the window shows, growing while the program runs: a line keeps its place for good,
// so that an id always names the same port.
struct TMidiDeviceList {
    std::vector<TMidiDevice> Devices;
    bool Available[MidiSystemCount] = {}; // the system was there at its last look
};

// Takes a fresh look at one system into the list: lines that are there again are marked present,
// new ones are added at the end under a name no other line has, lines of this system not found
// are marked gone; the own port's line takes the name its port has now. True when anything the
// window shows changed.
bool MergeLook(TMidiDeviceList& list, TMidiSystem system, const TMidiSystemLook& look);
