#pragma once

#include "platform/MidiOutService.h"

// A MIDI output service that opens every device and drops every message: the cost of the
// app's own path without a driver.
class TNullMidiOutService : public IMidiOutService {
public:
    int DeviceCount() override { return 1; }
    int DeviceName(int, char (&name)[MidiDeviceNameLength]) override {
        name[0] = '\0';
        return MidiOutNoError;
    }
    int Open(TMidiOutHandle& handle, int, TMidiOutCallback, std::uint32_t) override {
        handle = 1;
        return MidiOutNoError;
    }
    int SendShortMessage(TMidiOutHandle, std::uint32_t message) override {
        Last = message;
        return MidiOutNoError;
    }
    int Reset(TMidiOutHandle) override { return MidiOutNoError; }
    int Close(TMidiOutHandle) override { return MidiOutNoError; }
    int UnprepareHeader(TMidiOutHandle, TMidiOutHeader*, std::uint32_t) override {
        return MidiOutNoError;
    }
    volatile std::uint32_t Last = 0;
};
