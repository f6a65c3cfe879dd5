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
    std::vector<int> FailingOpens;       // device ids whose Open fails
    std::vector<std::string> Calls;      // "open 0", "reset 1", "close 1", "short 1 904240"...
    std::vector<TSent> Sent;             // short messages in order
    std::vector<std::uint32_t> Notifications; // MomOpen / MomClose as the callback saw them
    std::map<TMidiOutHandle, int> OpenHandles; // handle -> device id

    int DeviceCount() override;
    int DeviceName(int deviceId, char (&name)[MidiDeviceNameLength]) override;
    int Open(TMidiOutHandle& handle, int deviceId, TMidiOutCallback callback,
             std::uint32_t instance) override;
    int SendShortMessage(TMidiOutHandle handle, std::uint32_t message) override;
    int Reset(TMidiOutHandle handle) override;
    int Close(TMidiOutHandle handle) override;
    int UnprepareHeader(TMidiOutHandle handle, TMidiOutHeader* header,
                        std::uint32_t headerSize) override;

    // Sent messages as 3-byte strings, e.g. "\x90\x42\x7F"; Clear() forgets them.
    std::vector<std::string> Messages() const;
    void Clear();

private:
    struct TOpen {
        TMidiOutCallback Callback;
        std::uint32_t Instance;
    };
    std::map<TMidiOutHandle, TOpen> FCallbacks;
    TMidiOutHandle FNextHandle = 1;
};

// "90 42 7F" for a packed short message.
std::string HexMessage(std::uint32_t message);
