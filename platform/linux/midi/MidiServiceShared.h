#pragma once

#include "platform/linux/midi/MidiDeviceList.h"
#include "platform/linux/midi/MidiRing.h"
#include "platform/linux/midi/NoteLedger.h"
#include "ports/MidiOutService.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

using TMidiClock = std::chrono::steady_clock;

// The own port and up to three chosen devices open at once, per MIDI system.
constexpr int LanesPerSystem = 4;
constexpr int OwnLane = 0;

// The MIDI thread looks at the systems at least this often.
constexpr auto IdlePeriod = std::chrono::milliseconds(250);

// The queue of a lane, the way from the window to one port of a MIDI system: the own port, or a
// port through which a chosen device is reached. It carries the messages and, as markers, the
// changes of the device the lane leads to, so that what was sent for one device reaches that
// device before the port is connected to the next.
struct TLaneQueue {
    // Filled by the window's thread; emptied by JACK's process thread (the MIDI thread while no
    // JACK client is active) or, for ALSA, by the MIDI thread.
    TMidiRing Ring;
    // The last message found the queue full. Set by the window's thread; cleared by it, or by the
    // MIDI thread once a JACK queue has emptied.
    std::atomic<bool> Stuck{false};
    std::atomic<std::uint64_t> Dropped{0}; // counted by the window's thread
    // Note offs, controllers and wheels that found the queue full: they go out before anything
    // newer, by themselves once what was queued before them has gone, so that no note keeps
    // sounding and no reset is lost after a stall.
    TOwedMessages Owed;
};

// What the user should know about one MIDI system and each of its lanes, as its output sees it;
// the lanes' own Condition stays mcNone.
struct TMidiSystemReport {
    TMidiOutCondition Condition = TMidiOutCondition::mcNone;
    TMidiOutStatus Lanes[LanesPerSystem];
    bool operator==(const TMidiSystemReport&) const = default;
};

// Everything the service shares with its MIDI thread; that thread keeps it alive, so a thread
// left behind in a call that never returns uses nothing that has gone.
class TMidiServiceShared {
public:
    TLaneQueue Queues[MidiSystemCount][LanesPerSystem];
    // Set by the window's thread when an ALSA queue has words; cleared by the MIDI thread before
    // it empties them.
    std::atomic<bool> AlsaWork{false};

    // What follows only under Mutex, which is never held during a call into a MIDI system.
    struct TLocked {
        bool WakeRequested = false;
        bool Stopping = false;
        bool FirstLook = false; // the MIDI thread has looked at the systems once
        bool Finished = false;  // the MIDI thread has closed everything
        TMidiDeviceList List;
        bool ListChanged = false; // since the reports were last published
        // For each lane, the device port each generation of its markers leads to (empty: none).
        std::vector<std::pair<std::uint32_t, std::string>> Targets[MidiSystemCount][LanesPerSystem];
        TMidiSystemReport Reports[MidiSystemCount]; // as last published
    };
    std::mutex Mutex;
    std::condition_variable WakeUp;
    TLocked Locked;

    // Any thread: the MIDI thread takes a look now.
    void Wake();
    // Any thread: runs the change handler.
    void NotifyChanged();
    void SetChangeHandler(std::function<void()> handler);
    // Window's thread: the lane's markers of generation lead to portName.
    void AddTarget(TMidiSystem system, int lane, std::uint32_t generation,
                   const std::string& portName);
    // MIDI thread: the port that the lane's marker of generation leads to; it and older ones are
    // forgotten.
    std::string TakeTarget(TMidiSystem system, int lane, std::uint32_t generation);

private:
    std::mutex FHandlerMutex;
    std::function<void()> FChangeHandler;
};
