#pragma once

#include "platform/MidiOutService.h"

#include <cstring>

// A MIDI output service with one device that opens, closes and drops every message: the cost of the
// app's own path without a driver.
class TNullMidiOutService : public IMidiOutService {
public:
    int DeviceCount() override { return 1; }
    int DeviceName(int, char (&name)[MidiDeviceNameLength]) override {
        std::strncpy(name, "Null", MidiDeviceNameLength);
        return MidiOutNoError;
    }
    int Open(TMidiOutHandle& handle, int, TMidiOutCallback callback,
             std::uint32_t instance) override {
        handle = 1;
        FCallback = callback;
        FInstance = instance;
        Notify(handle, MomOpen);
        return MidiOutNoError;
    }
    int SendShortMessage(TMidiOutHandle, std::uint32_t message) override {
        Last = message; // a store the compiler must keep
        return MidiOutNoError;
    }
    int Reset(TMidiOutHandle) override { return MidiOutNoError; }
    int Close(TMidiOutHandle handle) override {
        Notify(handle, MomClose);
        return MidiOutNoError;
    }
    int UnprepareHeader(TMidiOutHandle, TMidiOutHeader*, std::uint32_t) override {
        return MidiOutNoError;
    }
    volatile std::uint32_t Last = 0;

private:
    void Notify(TMidiOutHandle handle, std::uint32_t message) {
        if (FCallback)
            FCallback(handle, message, FInstance, 0, 0);
    }

    TMidiOutCallback FCallback = nullptr;
    std::uint32_t FInstance = 0;
};
