#pragma once

#include "platform/MidiOutService.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// A MIDI output service that records every call. Devices are names; an empty name stands for a
// device whose name cannot be read. Sent messages are kept per handle and in one shared log.
class TFakeMidiOutService : public IMidiOutService {
public:
    struct TSent {
        TMidiOutHandle Handle;
        std::uint32_t Message;
    };

    std::vector<std::string> Devices{"Fake Synth"};
    std::vector<int> FailingOpens; // device ids whose Open fails
    // While set, short messages are logged but not taken (a full queue): not in Sent, and
    // SendShortMessage returns MidiOutNotTaken.
    bool Refusing = false;
    std::vector<std::string> Calls; // "open 0", "reset 1", "close 1", "unprepare"
    // Every call in order, short messages included ("short 1 90 42 7F", also to a bad handle);
    // a test may add its own entries to place other events among them.
    std::vector<std::string> Log;
    std::vector<TSent> Sent;                   // short messages in order
    std::vector<std::uint32_t> Notifications;  // MomOpen / MomClose as the callback saw them
    std::map<TMidiOutHandle, int> OpenHandles; // handle -> device id
    // What Status (for any handle) and MidiSystemProblem report.
    TMidiOutStatus ReportedStatus;
    TMidiOutCondition ReportedProblem = TMidiOutCondition::mcNone;

    TMidiOutStatus Status(TMidiOutHandle) override { return ReportedStatus; }
    TMidiOutCondition MidiSystemProblem() override { return ReportedProblem; }

    int DeviceCount() override;
    int DeviceName(int deviceId, char (&name)[MidiDeviceNameLength]) override;
    int Open(TMidiOutHandle& handle, int deviceId, TMidiOutCallback callback,
             std::uint32_t instance) override;
    int SendShortMessage(TMidiOutHandle handle, std::uint32_t message) override;
    int Reset(TMidiOutHandle handle) override;
    int Close(TMidiOutHandle handle) override;
    int UnprepareHeader(TMidiOutHandle handle, TMidiOutHeader* header,
                        std::uint32_t headerSize) override;

    // Sent messages as hex strings, e.g. "90 42 7F"; Clear() forgets them.
    std::vector<std::string> Messages() const;
    void Clear();
    // What Open was given for an open handle (nullptr and 0 for any other), so that a test can
    // send its own notifications.
    TMidiOutCallback CallbackOf(TMidiOutHandle handle) const;
    std::uint32_t InstanceOf(TMidiOutHandle handle) const;

private:
    void Record(const std::string& call);

    struct TOpen {
        TMidiOutCallback Callback;
        std::uint32_t Instance;
    };
    std::map<TMidiOutHandle, TOpen> FCallbacks;
    TMidiOutHandle FNextHandle = 1;
};

// What the fake returns for a short message it did not take.
constexpr int MidiOutNotTaken = 67;

// "90 42 7F" for a packed short message.
std::string HexMessage(std::uint32_t message);
