#include "fakes/FakeMidiOutService.h"

#include "base/MidiMessages.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

int TFakeMidiOutService::DeviceCount() {
    return static_cast<int>(Devices.size());
}

int TFakeMidiOutService::DeviceName(int deviceId, char (&name)[MidiDeviceNameLength]) {
    if (deviceId < 0 || deviceId >= DeviceCount() || Devices[deviceId].empty())
        return MidiOutBadDeviceId;
    std::memset(name, 0, sizeof name);
    std::memcpy(name, Devices[deviceId].data(),
                std::min<std::size_t>(Devices[deviceId].size(), MidiDeviceNameLength));
    return MidiOutNoError;
}

int TFakeMidiOutService::Open(TMidiOutHandle& handle, int deviceId, TMidiOutCallback callback,
                              std::uint32_t instance) {
    Record("open " + std::to_string(deviceId));
    if (deviceId < 0 || deviceId >= DeviceCount() ||
        std::find(FailingOpens.begin(), FailingOpens.end(), deviceId) != FailingOpens.end())
        return MidiOutBadDeviceId;
    handle = FNextHandle++;
    OpenHandles[handle] = deviceId;
    FCallbacks[handle] = {callback, instance};
    Notifications.push_back(MomOpen);
    if (callback)
        callback(handle, MomOpen, instance, 0, 0);
    return MidiOutNoError;
}

int TFakeMidiOutService::SendShortMessage(TMidiOutHandle handle, std::uint32_t message) {
    Log.push_back("short " + std::to_string(handle) + " " + HexMessage(message));
    if (!OpenHandles.count(handle))
        return MidiOutInvalidHandle;
    if (Refusing)
        return MidiOutNotTaken;
    Sent.push_back({handle, message});
    return MidiOutNoError;
}

int TFakeMidiOutService::Reset(TMidiOutHandle handle) {
    Record("reset " + std::to_string(handle));
    return OpenHandles.count(handle) ? MidiOutNoError : MidiOutInvalidHandle;
}

int TFakeMidiOutService::Close(TMidiOutHandle handle) {
    Record("close " + std::to_string(handle));
    if (!OpenHandles.count(handle))
        return MidiOutInvalidHandle;
    const TOpen open = FCallbacks[handle];
    OpenHandles.erase(handle);
    FCallbacks.erase(handle);
    Notifications.push_back(MomClose);
    if (open.Callback)
        open.Callback(handle, MomClose, open.Instance, 0, 0);
    return MidiOutNoError;
}

int TFakeMidiOutService::UnprepareHeader(TMidiOutHandle, TMidiOutHeader*, std::uint32_t) {
    Record("unprepare");
    return MidiOutNoError;
}

std::vector<std::string> TFakeMidiOutService::Messages() const {
    std::vector<std::string> result;
    for (const TSent& sent : Sent)
        result.push_back(HexMessage(sent.Message));
    return result;
}

void TFakeMidiOutService::Clear() {
    Sent.clear();
    Calls.clear();
    Log.clear();
    Notifications.clear();
}

TMidiOutCallback TFakeMidiOutService::CallbackOf(TMidiOutHandle handle) const {
    const auto open = FCallbacks.find(handle);
    return open == FCallbacks.end() ? nullptr : open->second.Callback;
}

std::uint32_t TFakeMidiOutService::InstanceOf(TMidiOutHandle handle) const {
    const auto open = FCallbacks.find(handle);
    return open == FCallbacks.end() ? 0 : open->second.Instance;
}

void TFakeMidiOutService::Record(const std::string& call) {
    Calls.push_back(call);
    Log.push_back(call);
}

std::string HexMessage(std::uint32_t message) {
    char text[16];
    std::snprintf(text, sizeof text, "%02X %02X %02X", ShortMessageByte(message, 0),
                  ShortMessageByte(message, 1), ShortMessageByte(message, 2));
    return text;
}
