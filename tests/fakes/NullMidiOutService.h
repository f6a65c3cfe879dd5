#pragma once

#include "ports/MidiOutService.h"

#include <utility>

// A MIDI output service with one device that opens, closes and drops every message: the cost of the
// app's own path without a driver.
class TNullMidiOutService : public IMidiOutService {
public:
    int DeviceCount() override { return 1; }
    std::optional<std::string> DeviceName(int) override { return "Null"; }
    TMidiOutResult Open(TMidiOutHandle& handle, int, TMidiOutNotify notify) override {
        handle = 1;
        FNotify = std::move(notify);
        if (FNotify)
            FNotify(TMidiOutNotice::mnOpen);
        return TMidiOutResult::mrOk;
    }
    TMidiOutResult SendShortMessage(TMidiOutHandle, std::uint32_t message) override {
        Last = message; // a store the compiler must keep
        return TMidiOutResult::mrOk;
    }
    TMidiOutResult Reset(TMidiOutHandle) override { return TMidiOutResult::mrOk; }
    TMidiOutResult Close(TMidiOutHandle) override {
        if (FNotify)
            FNotify(TMidiOutNotice::mnClose);
        return TMidiOutResult::mrOk;
    }
    TMidiOutResult UnprepareHeader(TMidiOutHandle, TMidiOutHeader&) override {
        return TMidiOutResult::mrOk;
    }
    volatile std::uint32_t Last = 0;

private:
    TMidiOutNotify FNotify;
};
