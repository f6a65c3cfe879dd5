/*
 * Answers MIDI output calls from a table of open handles kept in memory. Open enters a handle in
 * OpenHandles and FNotify, Close takes it out of both, and SendShortMessage and Reset look it up
 * to tell an open handle from a bad one. These calls are logged before they are checked, so
 * refused ones show up too.
 */
#include "fakes/FakeMidiOutService.h"

#include "base/MidiMessages.h"

#include <algorithm>
#include <cstdio>

int TFakeMidiOutService::DeviceCount() {
    return static_cast<int>(Devices.size());
}

std::optional<std::string> TFakeMidiOutService::DeviceName(int deviceId) {
    if (deviceId < 0 || deviceId >= DeviceCount() || Devices[deviceId].empty())
        return std::nullopt;
    return Devices[deviceId].substr(0, MidiDeviceNameLength);
}

TMidiOutResult TFakeMidiOutService::Open(TMidiOutHandle& handle, int deviceId,
                                         TMidiOutNotify notify) {
    Record("open " + std::to_string(deviceId));
    if (deviceId < 0 || deviceId >= DeviceCount() ||
        std::find(FailingOpens.begin(), FailingOpens.end(), deviceId) != FailingOpens.end())
        return TMidiOutResult::mrBadDeviceId;
    // Numbers count up and are not reused: open, close and open again give 1, then 2, so a stale
    // handle stays invalid. A failed open uses no number.
    handle = FNextHandle++;
    OpenHandles[handle] = deviceId;
    FNotify[handle] = notify;
    // The handle is already written and entered in both maps here, so the callback may use it at
    // once.
    Notifications.push_back(TMidiOutNotice::mnOpen);
    if (notify)
        notify(TMidiOutNotice::mnOpen);
    return TMidiOutResult::mrOk;
}

TMidiOutResult TFakeMidiOutService::SendShortMessage(TMidiOutHandle handle, std::uint32_t message) {
    // Bypasses Record so that short messages reach Log but stay out of Calls.
    Log.push_back("short " + std::to_string(handle) + " " + HexMessage(message));
    if (!OpenHandles.count(handle))
        return TMidiOutResult::mrInvalidHandle;
    if (Refusing)
        return TMidiOutResult::mrRefused;
    Sent.push_back({handle, message});
    return TMidiOutResult::mrOk;
}

TMidiOutResult TFakeMidiOutService::Reset(TMidiOutHandle handle) {
    Record("reset " + std::to_string(handle));
    return OpenHandles.count(handle) ? TMidiOutResult::mrOk : TMidiOutResult::mrInvalidHandle;
}

TMidiOutResult TFakeMidiOutService::Close(TMidiOutHandle handle) {
    Record("close " + std::to_string(handle));
    if (!OpenHandles.count(handle))
        return TMidiOutResult::mrInvalidHandle;
    // Copied first because the erase below destroys the stored callback; when it runs, the handle
    // already counts as closed.
    const TMidiOutNotify notify = FNotify[handle];
    OpenHandles.erase(handle);
    FNotify.erase(handle);
    Notifications.push_back(TMidiOutNotice::mnClose);
    if (notify)
        notify(TMidiOutNotice::mnClose);
    return TMidiOutResult::mrOk;
}

TMidiOutResult TFakeMidiOutService::UnprepareHeader(TMidiOutHandle, TMidiOutHeader&) {
    Record("unprepare");
    return TMidiOutResult::mrOk;
}

std::vector<std::string> TFakeMidiOutService::Messages() const {
    std::vector<std::string> result;
    for (const TSent& sent : Sent)
        result.push_back(HexMessage(sent.Message));
    return result;
}

// Open handles, their callbacks and the next handle number survive, so a port can go on sending
// afterwards.
void TFakeMidiOutService::Clear() {
    Sent.clear();
    Calls.clear();
    Log.clear();
    Notifications.clear();
}

TMidiOutNotify TFakeMidiOutService::NotifyOf(TMidiOutHandle handle) const {
    const auto open = FNotify.find(handle);
    return open == FNotify.end() ? TMidiOutNotify() : open->second;
}

void TFakeMidiOutService::Record(const std::string& call) {
    Calls.push_back(call);
    Log.push_back(call);
}

std::string HexMessage(std::uint32_t message) {
    char text[16];
    // Three bytes take eight characters and a terminator, well within the buffer.
    std::snprintf(text, sizeof text, "%02X %02X %02X", ShortMessageByte(message, 0),
                  ShortMessageByte(message, 1), ShortMessageByte(message, 2));
    return text;
}
