#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct _snd_seq;
struct snd_midi_event;

// Halumo's one client on the ALSA sequencer: output ports of its own by name ("out", "device"),
// the ports of other clients that take MIDI, and connections from a port of ours to one of
// theirs. Other clients' ports are named "client:port client-number:port-number"
// ("FLUID Synth (4321):Synth input port (4321:0) 129:0"). For the MIDI thread alone; no call
// waits for a receiver: a message that finds the receiver's queue full is dropped.
class TAlsaSequencer {
public:
    TAlsaSequencer() = default;
    ~TAlsaSequencer();
    TAlsaSequencer(const TAlsaSequencer&) = delete;
    TAlsaSequencer& operator=(const TAlsaSequencer&) = delete;

    // Whether the sequencer's device can be opened, asked without alsa-lib (which prints when it
    // cannot).
    static bool Reachable();

    // Opens the client under clientName; false when the sequencer cannot be opened.
    bool Open(const char* clientName);
    // Closes the client: its ports and their connections go.
    void Close();
    bool IsOpen() const { return FSeq != nullptr; }

    // The ports of the other clients that take MIDI, in client and port order.
    std::vector<std::string> InputPorts() const;
    // Makes a port of ours that sends and that others can connect to; its number, or -1.
    int CreatePort(const char* name);
    // Connects our port to the one named as InputPorts names it, or, when that one has gone, to
    // a port of the same name at another address (its program restarted). The full name of the
    // port connected to; empty when none is there.
    std::string Connect(int port, const std::string& target);
    // Whether our port is still connected to the port named (the full name Connect gave): false
    // once that port's program has quit (its connections go with it) or the connection was undone.
    bool Reaches(int port, const std::string& connected) const;
    // How many ports our port is connected to (those that hear what it sends); 0 when none or
    // the port is not there.
    int Subscribers(int port) const;
    // Undoes Connect; nothing when the target has gone (its connections went with it).
    void Disconnect(int port, const std::string& target);
    // Sends one channel message (1..3 bytes) from our port to every port connected to it; false
    // when the message cannot be made or the sequencer refuses it.
    bool Send(int port, const unsigned char* bytes, std::size_t size);

    // A port's name without its address: "FLUID Synth (4321):Synth input port (4321:0)".
    static std::string WithoutAddress(const std::string& name);

private:
    // The address and full name of the port named (see Connect), when one is there; else false.
    bool Find(const std::string& name, int& client, int& port, std::string& found) const;

    _snd_seq* FSeq = nullptr;
    snd_midi_event* FEncoder = nullptr;
};
