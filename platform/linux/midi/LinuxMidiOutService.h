#pragma once

#include "base/MidiMessages.h"
#include "platform/linux/midi/MidiServiceShared.h"
#include "ports/MidiOutService.h"

#include <cstdint>
#include <memory>
#include <string>
#include <thread>

// The MIDI outputs of a Linux desktop: JACK (through libjack) and the ALSA sequencer (through
// alsa-lib: one client "Halumo" with the port "out" and a port per chosen device). Device 0
// onwards are Halumo's own output port, one per MIDI system that is there, which synths and DAWs
// connect to themselves; then every port of another program that accepts MIDI. The list grows
// while the program runs: new ports are added at the end, a port that goes keeps its line
// (DevicePresent says whether it is there), so an id always names the same port.
//
// The window's thread never waits for a MIDI system: one thread of the service's own owns every
// JACK client and the sequencer client, lists the ports, makes the connections and follows the
// servers; the window queues messages into fixed-size lock-free queues that JACK's process cycle
// (or that thread, for ALSA) empties. When a queue is full the message is dropped and Status says
// so. Halumo's own port is created once per MIDI system and kept: opening and closing it, or
// another device, never removes it or its connections. When the JACK server goes and comes back,
// the port is made again with the connections it had, and a chosen device's port is connected
// again by name whenever it is there; the notes that sounded at a server or chosen device that
// went are ended there once it is reached again. JACK is never started.
//
// This class is the window's side: the handles, the lanes' queueing and the note offs they owe.
// Every method but DroppedMessages and ThreadLeftBehind runs on the window's thread.
class TLinuxMidiOutService : public IMidiOutService {
public:
    TLinuxMidiOutService();
    ~TLinuxMidiOutService() override;
    TLinuxMidiOutService(const TLinuxMidiOutService&) = delete;
    TLinuxMidiOutService& operator=(const TLinuxMidiOutService&) = delete;

    int DeviceCount() override;
    std::optional<std::string> DeviceName(int deviceId) override;
    TMidiOutResult Open(TMidiOutHandle& handle, int deviceId, TMidiOutNotify notify) override;
    TMidiOutResult SendShortMessage(TMidiOutHandle handle, std::uint32_t message) override;
    // Nothing is sent through handle afterwards: what was queued before still goes out.
    TMidiOutResult Reset(TMidiOutHandle handle) override;
    TMidiOutResult Close(TMidiOutHandle handle) override;
    TMidiOutResult UnprepareHeader(TMidiOutHandle handle, TMidiOutHeader& header) override;

    bool DevicePresent(int deviceId) override;
    void SetChangeHandler(std::function<void()> handler) override;
    TMidiOutStatus Status(TMidiOutHandle handle) override;
    TMidiOutCondition MidiSystemProblem() override;

    // The end, also run by the destructor: what is queued goes out (within a bound), then every
    // client closes. Waits at most about 1.5 s, also for a server that does not answer.
    void Shutdown();
    // Messages dropped so far because an output's queue was full.
    std::uint64_t DroppedMessages() const;
    // Whether a service of this process had to leave its MIDI thread behind, stuck in a call
    // into a server that does not answer; the process should then end without running the
    // libraries' exit handlers (_exit), which that thread may be inside.
    static bool ThreadLeftBehind();

private:
    static constexpr int MaxHandles = 64;

    // The window's thread's part of a lane.
    struct TWindowLane {
        bool Bound = false; // a device lane with an open handle
        std::uint32_t NextGeneration = 0;
        std::uint32_t OwedMarker = 0; // a marker that found the queue full: it goes in first
    };

    struct THandleSlot {
        TMidiOutHandle Handle = 0;
        TMidiSystem System = msJack;
        int Lane = 0;
        bool Silenced = false;
        TMidiOutNotify Notify;
    };

    THandleSlot* FindHandle(TMidiOutHandle handle);
    bool Queue(TMidiSystem system, int laneIndex, std::uint32_t word);
    void PushMarker(TMidiSystem system, int laneIndex, std::uint32_t generation);
    static bool PayOwed(TLaneQueue& queue);
    // A new device for a lane: it goes there once what was queued before has gone out.
    void Retarget(TMidiSystem system, int laneIndex, const std::string& portName);

    std::shared_ptr<TMidiServiceShared> FShared;
    TWindowLane FLanes[MidiSystemCount][LanesPerSystem];
    THandleSlot FHandles[MaxHandles];
    std::uint32_t FHandleSerial = 0;
    std::thread FThread; // the MIDI thread
};
