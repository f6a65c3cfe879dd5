#pragma once

#include "platform/linux/midi/MidiServiceShared.h"

#include <memory>
#include <optional>
#include <string>

class RtMidiOut;

// An ALSA lane, all the MIDI thread's: its queue, the device it leads to, and the RtMidi output
// that reaches it.
struct TAlsaLane {
    TLaneQueue* Queue = nullptr;
    std::string Target;             // the device port this lane leads to; empty: none
    std::unique_ptr<RtMidiOut> Out; // the own port's virtual port, or the port to the target
    std::string OpenTarget;         // the target Out has open; empty: none
    TSoundingNotes Sounding;        // at the receiver, as far as sent through Out
};

// Halumo's output to the ALSA sequencer, through RtMidi, run by the MIDI thread: the own port
// "Halumo out" as a virtual port, and a port of its own for each chosen device, opened by the
// device's port name whenever that is there. The queues are emptied on the MIDI thread.
class TAlsaMidiOutput {
public:
    explicit TAlsaMidiOutput(TMidiServiceShared& shared);
    ~TAlsaMidiOutput();
    TAlsaMidiOutput(const TAlsaMidiOutput&) = delete;
    TAlsaMidiOutput& operator=(const TAlsaMidiOutput&) = delete;

    // MIDI thread. Sends what is queued; now and then takes a look at the sequencer, which it
    // returns.
    std::optional<TMidiSystemLook> Step();
    TMidiSystemReport Report() const;
    // Sends what is queued.
    void Flush();
    // Lets go of every RtMidi object.
    void Close();

private:
    std::optional<TMidiSystemLook> Look();
    void Send(TAlsaLane& lane, int laneIndex);
    void ApplyTarget(TAlsaLane& lane, const std::string& target);

    TMidiServiceShared& FShared;
    TAlsaLane FLanes[LanesPerSystem];
    bool FThere = false; // the sequencer was reached at the last look
    TMidiClock::time_point FNextScan{};
    std::unique_ptr<RtMidiOut> FProbe; // lists the ports
};
