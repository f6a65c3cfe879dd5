#pragma once

#include <string>
#include <vector>

// The names of MIDI ports: Halumo's own, and the lines of the device list made from other
// programs' port names. Pure functions of their text, used on the MIDI thread.

constexpr char MidiClientName[] = "Halumo";
constexpr char OwnPortName[] = "out";
// The port through which a chosen device is reached; "device-2"... when several are open.
constexpr char DevicePortName[] = "device";

constexpr char AlsaOwnName[] = "ALSA: Halumo out";
constexpr char JackOwnName[] = "JACK: Halumo:out";
constexpr char AlsaPrefix[] = "ALSA: ";
constexpr char JackPrefix[] = "JACK: ";
// Halumo's own ALSA port as the sequencer's lists show it: client, then port.
constexpr char AlsaOwnPort[] = "Halumo out";

// The first bytes of text, at most maxBytes, not splitting a UTF-8 character.
std::string Utf8Head(const std::string& text, std::size_t maxBytes);
// The last bytes of text, at most maxBytes, not splitting a UTF-8 character.
std::string Utf8Tail(const std::string& text, std::size_t maxBytes);

// prefix + body in a device name field (MidiDeviceNameLength bytes); a long body keeps its start
// and its end, which is where port names differ ("a2j:Midi Through [14] (playback): Midi
// Through Port-0").
std::string FitName(const std::string& prefix, const std::string& body);

// name, or name with " #2", " #3"... when a line of taken already has it; within the field.
std::string DistinctName(const std::string& name, const std::vector<std::string>& taken);

// Whether a JACK client is one of Halumo's: JACK names them "Halumo", or "Halumo-01"... when the
// name is taken.
bool IsOwnJackClient(const std::string& client);

// The name of the port of lane laneIndex (1 and up) that leads to a chosen device, on JACK and on
// the ALSA sequencer.
std::string DevicePortNameOf(int laneIndex);

// An ALSA port's full name (TAlsaSequencer): "client:port client-number:port-number".
struct TAlsaPortName {
    std::string Client;
    std::string Port;
    std::string Address;
};
TAlsaPortName SplitAlsaPortName(const std::string& fullName);

// "128" of the address "128:0".
std::string AlsaClientNumber(const std::string& address);

// A port of another program that accepts MIDI: its full name in its system, and its line in the
// device list ("JACK: fluidsynth:midi_00").
struct TFoundPort {
    std::string PortName;
    std::string Name;
    bool operator==(const TFoundPort&) const = default;
};

// The lines of JACK's MIDI inputs, given their full names ("client:port"), Halumo's left out.
std::vector<TFoundPort> JackDeviceLines(const std::vector<std::string>& portNames);

// The lines of the ALSA sequencer's ports that take MIDI, given their full names, Halumo's
// and unnamed ones left out: "FLUID Synth (1234)" for a client with one port; "UM-ONE MIDI 1"
// where the port name already carries the client's; "Client:Port" otherwise.
std::vector<TFoundPort> AlsaDeviceLines(const std::vector<std::string>& portNames);
