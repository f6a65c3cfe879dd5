#pragma once

#include "ports/MidiOutService.h"

#include <cstdint>
#include <map>
#include <optional>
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
    // SendShortMessage returns mrRefused.
    bool Refusing = false;
    std::vector<std::string> Calls; // "open 0", "reset 1", "close 1", "unprepare"
    // Every call in order, short messages included ("short 1 90 42 7F", also to a bad handle);
    // a test may add its own entries to place other events among them.
    std::vector<std::string> Log;
    std::vector<TSent> Sent;                   // short messages in order
    std::vector<TMidiOutNotice> Notifications; // mnOpen / mnClose as they were told
    std::map<TMidiOutHandle, int> OpenHandles; // handle -> device id
    // What Status (for any handle) and MidiSystemProblem report.
    TMidiOutStatus ReportedStatus;
    TMidiOutCondition ReportedProblem = TMidiOutCondition::mcNone;

    TMidiOutStatus Status(TMidiOutHandle) override { return ReportedStatus; }
    TMidiOutCondition MidiSystemProblem() override { return ReportedProblem; }

    int DeviceCount() override;
    std::optional<std::string> DeviceName(int deviceId) override;
    TMidiOutResult Open(TMidiOutHandle& handle, int deviceId, TMidiOutNotify notify) override;
    TMidiOutResult SendShortMessage(TMidiOutHandle handle, std::uint32_t message) override;
    TMidiOutResult Reset(TMidiOutHandle handle) override;
    TMidiOutResult Close(TMidiOutHandle handle) override;
    TMidiOutResult UnprepareHeader(TMidiOutHandle handle, TMidiOutHeader& header) override;

    // Sent messages as hex strings, e.g. "90 42 7F"; Clear() forgets them.
    std::vector<std::string> Messages() const;
    void Clear();
    // What Open was given for an open handle (empty for any other), so that a test can send
    // its own notifications.
    TMidiOutNotify NotifyOf(TMidiOutHandle handle) const;

private:
    void Record(const std::string& call);

    std::map<TMidiOutHandle, TMidiOutNotify> FNotify;
    TMidiOutHandle FNextHandle = 1;
};

// "90 42 7F" for a packed short message.
std::string HexMessage(std::uint32_t message);
