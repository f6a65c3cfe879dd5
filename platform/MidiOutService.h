#pragma once

#include <cstdint>
#include <functional>
#include <string>

// The system's MIDI output service: devices by id, opened with a notification routine, fed packed
// short messages. Result codes: 0 is success, anything else a failure.

using TMidiOutHandle = std::uintptr_t; // opaque; 0 = no device

// Notification codes passed to the routine: the device was opened, closed, or a long message
// finished.
constexpr std::uint32_t MomOpen = 0x3C7;
constexpr std::uint32_t MomClose = 0x3C8;
constexpr std::uint32_t MomDone = 0x3C9;

constexpr int MidiOutNoError = 0;
constexpr int MidiOutBadDeviceId = 2;
constexpr int MidiOutInvalidHandle = 5;

// Width of a device name field; a name of exactly this length has no terminating NUL.
constexpr int MidiDeviceNameLength = 32;

// Called by the service when a device opens or closes (may be on a thread of the service's own).
// instance is the 32-bit value given to Open.
using TMidiOutCallback = void (*)(TMidiOutHandle handle, std::uint32_t message,
                                  std::uint32_t instance, std::uint32_t param1,
                                  std::uint32_t param2);

// A long-message (system-exclusive) buffer handed to the service; Flags bit 0 (MidiHeaderDone)
// is set by the service when it has finished with it.
struct TMidiOutHeader {
    std::uint8_t* Data = nullptr;
    std::uint32_t Length = 0;
    std::uint32_t Flags = 0;
};
constexpr std::uint32_t MidiHeaderDone = 1;
constexpr std::uint32_t MidiHeaderSize = 64;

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
    // Fills name with the device's product name: up to 32 characters, NUL-terminated when shorter.
    // Returns a non-zero code when the device cannot be read.
    virtual int DeviceName(int deviceId, char (&name)[MidiDeviceNameLength]) = 0;
    // Opens deviceId; reports MomOpen to callback (possibly before returning). 0 fills handle.
    virtual int Open(TMidiOutHandle& handle, int deviceId, TMidiOutCallback callback,
                     std::uint32_t instance) = 0;
    // message: status in bits 0..7, data1 in 8..15, data2 in 16..23. 0 when the message was
    // taken. A note off that cannot be taken at once is owed: the service sends it as soon as
    // the output can take it, before anything sent later.
    virtual int SendShortMessage(TMidiOutHandle handle, std::uint32_t message) = 0;
    // Silences the device and gives back pending long-message buffers.
    virtual int Reset(TMidiOutHandle handle) = 0;
    // Closes the device; reports MomClose to the callback (possibly before returning).
    virtual int Close(TMidiOutHandle handle) = 0;
    virtual int UnprepareHeader(TMidiOutHandle handle, TMidiOutHeader* header,
                                std::uint32_t headerSize) = 0;
};
