#pragma once

#include "platform/linux/midi/MidiServiceShared.h"

#include <jack/jack.h>

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A connection of the own port, remembered by the peer's port name so that it can be made again
// when the peer (or the server) comes back.
struct TJackPeer {
    std::string Name;
    bool Connected = false; // at the last look
    // When the connection was seen gone while the peer's port was still there: a port that is
    // being removed loses its connections first, so only a connection still missing a moment
    // later was undone on purpose.
    TMidiClock::time_point MissingSince{};
};

// A JACK lane: its queue, and the rest in parts named for the thread that writes them.
struct TJackLane {
    TLaneQueue* Queue = nullptr;

    // Written by JACK's process thread (by the MIDI thread while the process gate is closed), read
    // by the MIDI thread: the marker the pump stopped at, and in which cycle.
    struct TPumpReport {
        std::atomic<std::uint32_t> Reached{0};
        std::atomic<std::uint64_t> ReachedCycle{0};
    } FromPump;

    // Written by the MIDI thread, read by JACK's process thread: the port to fill, and the marker
    // whose connection is made, from which cycle on the pump may go past it.
    struct TPumpOrders {
        std::atomic<jack_port_t*> Port{nullptr};
        std::atomic<std::uint32_t> Released{0};
        std::atomic<std::uint64_t> ReleaseCycle{0};
        // The receiver (a chosen device) has gone: what sounds there is kept as notes to end.
        std::atomic<bool> Lose{false};
        // The lane leads to another device from the marker waited at on: the notes lost at the
        // one before are not ended at it.
        std::atomic<bool> ForgetLost{false};
        // The receiver is reached again after it or the server went: the notes that sounded then
        // are ended from this cycle on.
        std::atomic<bool> EndLost{false};
        std::atomic<std::uint64_t> EndCycle{0};
    } ToPump;

    // JACK's process thread's own (the MIDI thread's while the process gate is closed), as the
    // queue's reading end is: the marker the pump waits at; 0 = none.
    struct TPumpState {
        std::uint32_t Waiting = 0;
        TSoundingNotes Sounding; // at the receiver; with the notes still to end after a loss
    } Pump;

    // The MIDI thread's own: where the lane leads and how its port is wired.
    struct TWiring {
        std::string Target;    // the device port this lane leads to; empty: none
        std::string Connected; // the port the MIDI thread connected it to
        std::string PortName;  // "Halumo:out"
        std::vector<TJackPeer> Peers;
        int ConnectionCount = 0;
        bool SoundingLost = false; // the server or the device went: end its notes once back
    } Wiring;
};

// What a step of the JACK output found: whether something waits for a process cycle, and the
// last look at the server, if one was taken.
struct TJackStep {
    bool Busy = false;
    std::optional<TMidiSystemLook> Look;
};

// Halumo's output to JACK, through libjack, run by the MIDI thread: one client with the own port
// "out" and a port for each chosen device ("device", "device-2"...), made when the server comes
// and again when it comes back, and removed once no device is chosen through it; JACK's process
// cycle pumps the lanes' queues into the ports; the own port keeps the connections others made, and
// a device port is connected to its device by name whenever that is there. JACK is never started.
class TJackMidiOutput {
public:
    explicit TJackMidiOutput(TMidiServiceShared& shared);
    ~TJackMidiOutput();
    TJackMidiOutput(const TJackMidiOutput&) = delete;
    TJackMidiOutput& operator=(const TJackMidiOutput&) = delete;

    // MIDI thread. One look at the server: follows it going and coming, carries out the changes
    // of device that the pump reached, lists the ports, keeps the connections.
    TJackStep Step();
    TMidiSystemReport Report() const;
    // The end: what is queued goes out (until deadline), then the client is closed.
    void Finish(TMidiClock::time_point deadline);

private:
    // Client life (JackMidiOutput.cpp).
    std::optional<TMidiSystemLook> Open();
    TMidiSystemLook Close();
    bool CloseLeftClient(bool wait);
    void DrainWithoutClient();
    bool Transitions();
    void EndLostNotes();
    void CloseProcessGate();
    bool WaitForCycleAfter(std::uint64_t cycle, TMidiClock::time_point deadline);

    // Ports and connections (JackConnections.cpp).
    TMidiSystemLook Scan();
    void Retarget(TJackLane& lane, const std::string& target);
    void RegisterDevicePort(int laneIndex);
    void UnregisterDevicePort(TJackLane& lane);
    void FollowOwnConnections(TJackLane& lane);
    void HoldUntilConnected(TJackLane& lane);
    void FollowDeviceConnection(TJackLane& lane);

    // libjack's notification thread (JackMidiOutput.cpp).
    static void ServerGone(jack_status_t, const char*, void* arg);
    static void ServerGonePlain(void* arg);
    static void GraphChanged(void* arg);
    static int GraphOrder(void* arg);

    // JACK's real-time thread (JackPump.cpp).
    static int Process(jack_nframes_t frames, void* arg);
    static void Pump(TJackLane& lane, void* buffer, std::uint64_t cycle);
    static bool Write(TJackLane& lane, void* buffer, std::uint32_t word);

    TMidiServiceShared& FShared;
    TJackLane FLanes[LanesPerSystem];

    // Written by JACK's threads, read by the MIDI thread.
    struct TFromJack {
        std::atomic<bool> Gone{false};       // the server went away
        std::atomic<bool> Dirty{false};      // ports or connections changed
        std::atomic<pid_t> Notifier{0};      // libjack's notification thread of the open client
        std::atomic<std::uint64_t> Cycle{0}; // process cycles run
    } FFromJack;

    // The process callback's hold on the lanes (their queues' reading ends and pump state). The
    // MIDI thread opens the gate before the client is activated and closes it before it takes the
    // lanes back: libjack may still call the callback then (the server's going away is told on
    // another thread, while a cycle may run). Both flags are sequentially consistent, so either
    // the callback sees the gate closed and leaves the lanes alone, or the MIDI thread sees it
    // inside and waits for it to leave.
    struct TProcessGate {
        std::atomic<bool> Open{false};   // written by the MIDI thread
        std::atomic<bool> Inside{false}; // written by the process callback
    } FGate;

    // The MIDI thread's own.
    jack_client_t* FClient = nullptr;
    // The client whose server went away, not yet closed, and since when.
    jack_client_t* FLeftClient = nullptr;
    TMidiClock::time_point FLeftSince{};
    bool FWasThere = false;  // a client was active once
    bool FAvailable = false; // the last look found the server
    TMidiClock::time_point FNextTry{};
    TMidiClock::time_point FNextScan{};
    std::uint64_t FLastCycle = 0;
    TMidiClock::time_point FLastCycleChange{};
};
