#pragma once

#include "platform/linux/midi/AlsaSequencer.h"
#include "platform/linux/midi/MidiServiceShared.h"

#include <optional>
#include <string>

// An ALSA lane, all the MIDI thread's: its queue, the device it leads to, and the port of
// Halumo's sequencer client that reaches it.
struct TAlsaLane {
    TLaneQueue* Queue = nullptr;
    std::string Target;     // the device port this lane leads to; empty: none
    int Port = -1;          // the lane's port on Halumo's client; -1: none yet
    std::string OpenTarget; // the target the port is connected to; empty: none
    std::string Connected;  // that target's port now (at another address if its program restarted)
    TSoundingNotes Sounding; // at the receiver; with the notes still to end after it was lost
};

// Halumo's output to the ALSA sequencer, run by the MIDI thread: one client, "Halumo", with the
// own port "out" that others connect to, and a port of its own ("device", "device-2"...) for each
// chosen device, connected to the device's port by its name whenever that is there. The queues
// are emptied on the MIDI thread; a receiver that does not read costs messages, never a wait.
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
    // Closes the client, its ports and their connections.
    void Close();

private:
    std::optional<TMidiSystemLook> Look();
    void Send(TAlsaLane& lane, int laneIndex);
    void ApplyTarget(TAlsaLane& lane, int laneIndex, const std::string& target);
    void Forget();
    void LoseReceiver(TAlsaLane& lane);
    bool EndLostNotes(TAlsaLane& lane, int laneIndex);

    TMidiServiceShared& FShared;
    TAlsaLane FLanes[LanesPerSystem];
    bool FThere = false; // the sequencer was reached at the last look
    TMidiClock::time_point FNextScan{};
    int FOwnSubscribers = -1; // connections to the own port at the last step; -1: not there
    TAlsaSequencer FSequencer;
};
