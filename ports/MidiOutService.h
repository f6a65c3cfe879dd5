#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// The system's MIDI output service: devices by id, opened with a notification handler, fed packed
// short messages.

using TMidiOutHandle = std::uintptr_t; // opaque; 0 = no device

// What the service tells of a device it opened: opened, closed, or a long message finished.
enum class TMidiOutNotice : std::uint8_t { mnOpen, mnClose, mnDone };
// Runs on the UI thread or a thread of the service's own.
using TMidiOutNotify = std::function<void(TMidiOutNotice notice)>;

// What a call to the service came to.
enum class TMidiOutResult : std::uint8_t {
    mrOk,
    mrBadDeviceId,   // no device has the id, or its port cannot be opened now
    mrInvalidHandle, // no device is open as the handle
    mrRefused,       // the service cannot take it now (out of handles or lanes, a full queue)
};

// The longest device name, in bytes of UTF-8.
constexpr int MidiDeviceNameLength = 32;

// A long-message (system-exclusive) buffer handed to the service; Flags bit 0 (MidiHeaderDone)
// is set by the service when it has finished with it.
struct TMidiOutHeader {
    std::uint8_t* Data = nullptr;
    std::uint32_t Length = 0;
    std::uint32_t Flags = 0;
};
constexpr std::uint32_t MidiHeaderDone = 1;

// What keeps an output's messages from going where they should, or why no output can be offered.
enum class TMidiOutCondition : std::uint8_t {
    mcNone,
    mcJackStopped,      // the JACK server went away; the output waits for it to come back
    mcJackNotAnswering, // the JACK server is there but runs no process cycles
    mcAlsaGone,         // the ALSA sequencer cannot be reached
    mcOutputStuck,      // the last message found the output's queue full and was dropped
    mcNoMidiSystem,     // neither a JACK server nor the ALSA sequencer
};

// What the user should know about an output: where its messages go, whether anyone listens, and
// what keeps them from going there. An own port has OwnPort; a chosen device has Target.
struct TMidiOutStatus {
    TMidiOutCondition Condition = TMidiOutCondition::mcNone;
    std::string OwnPort;  // Halumo's own port ("Halumo:out"); empty: not the own port, or not there
    int Connections = -1; // of the own port; -1 where the system does not count them, or cannot
                          // now (a JACK server that does not answer)
    std::string Target;   // the chosen device's port ("fluidsynth-midi:midi_00"); empty: none
    bool TargetMissing = false; // the target's port is not there (yet): its messages wait
    bool operator==(const TMidiOutStatus&) const = default;
};

class IMidiOutService {
public:
    virtual ~IMidiOutService() = default;

    // A device list that changes while the program runs: new devices are added at the end, and a
    // device that has gone keeps its id (and its line), so an id always names the same port.
    // Whether the device's port is there now.
    virtual bool DevicePresent(int deviceId) { return deviceId >= 0 && deviceId < DeviceCount(); }
    // handler runs, on a thread of the service's own, after the device list, a device's
    // presence, a status or the reason for MidiSystemProblem changed; empty to stop.
    virtual void SetChangeHandler(std::function<void()> handler) { (void)handler; }
    // What the user should know about the output opened as handle.
    virtual TMidiOutStatus Status(TMidiOutHandle handle) {
        (void)handle;
        return {};
    }
    // Why no MIDI output can be offered at the moment, or mcNone.
    virtual TMidiOutCondition MidiSystemProblem() { return TMidiOutCondition::mcNone; }

    // Number of output devices; ids are 0..count-1, in the order of the list.
    virtual int DeviceCount() = 0;
    // The device's name as the user sees it (at most MidiDeviceNameLength bytes); none when the
    // device cannot be read.
    virtual std::optional<std::string> DeviceName(int deviceId) = 0;
    // Opens deviceId; tells notify mnOpen (possibly before returning). mrOk fills handle.
    virtual TMidiOutResult Open(TMidiOutHandle& handle, int deviceId, TMidiOutNotify notify) = 0;
    // message: status in bits 0..7, data1 in 8..15, data2 in 16..23. mrOk when the message was
    // taken. A note off that cannot be taken at once is owed: the service sends it as soon as
    // the output can take it, before anything sent later.
    virtual TMidiOutResult SendShortMessage(TMidiOutHandle handle, std::uint32_t message) = 0;
    // Silences the device and gives back pending long-message buffers.
    virtual TMidiOutResult Reset(TMidiOutHandle handle) = 0;
    // Closes the device; tells the notification handler mnClose (possibly before returning).
    virtual TMidiOutResult Close(TMidiOutHandle handle) = 0;
    // Takes back a long-message buffer that the service has finished with.
    virtual TMidiOutResult UnprepareHeader(TMidiOutHandle handle, TMidiOutHeader& header) = 0;
};
