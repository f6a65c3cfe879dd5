#pragma once

#include "app/MainForm.h"
#include "base/MidiMessages.h"
#include "fakes/FakeCursor.h"
#include "fakes/FakeMidiOutService.h"
#include "fakes/FakeTouchpad.h"
#include "fixtures/MpeChecker.h"
#include "midi/MidiOutput.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>

// The touchpad calls that a session makes fail, and the texts with which it loses the touchpad.
inline constexpr const char* TouchpadOperations[] = {"Start", "Acquire", "Release", "Stop"};
inline constexpr const char* LossMessages[] = {"The touchpad was disconnected", "Device lost.", ""};

// What the fakes report while the app runs, kept apart from them: they go with the window, the
// ledger stays for the checks after it has gone.
struct TLedger {
    // One open device as a synthesizer would hold it.
    struct TDevice {
        std::array<int, MidiChannels * MidiNotes> Sounding{}; // note ons not yet matched
        std::array<int, MidiChannels * MidiControllers> Controllers{};
        std::array<int, MidiChannels> Wheels{};
        // With several fingers on: the device's stream since they went on, or since it opened.
        std::optional<TMpeChecker> Mpe;
    };
    // With several fingers on: the zone and the members' bend range, as told.
    std::optional<std::pair<TMpeZone, int>> MpeZone;
    const TMidiOutputPort* Port = nullptr;     // the window's port, once the window is up
    std::map<TMidiOutHandle, TDevice> Devices; // by open handle
    QStringList Faults;
    int NestedRuns = 0;          // actions run from inside a device close, this step
    bool ReleaseRefused = false; // the touchpad refused a release since it was last acquired
    bool LastOpenFailed = false;
    // As the fakes were when they went with the window.
    std::size_t OpenAtEnd = 0;
    int DisplayCountAtEnd = 0;
    bool ConfinedAtEnd = false;
    bool AcquiredAtEnd = false;

    // Records a fault unless every note that reached the device is off again and its pedals up.
    void CheckSilent(TMidiOutHandle handle, const TDevice& device, const char* when);
    // Records a fault unless every controller is at its default and every wheel at the centre.
    void CheckAtRest(TMidiOutHandle handle, const TDevice& device, const char* when);
};

// For the summary: how much of each thing the run saw.
struct TTally {
    long Messages = 0, NoteOns = 0, ToClosedDevice = 0, Packets = 0, Ticks = 0, Errors = 0;
    long NotesSilenced = 0, ControllersReset = 0, MouseOn = 0, TouchpadOn = 0, Nested = 0;
    long Sessions = 0, OutputOn = 0, MpeSessions = 0, MpeNotes = 0;
    std::map<QString, long> ErrorKinds;
};

// "90 42 7F" for a packed short message.
QString Hex(std::uint32_t message);
// A broken rule of the wire, or an empty text.
QString MessageFault(std::uint32_t message);

// The MIDI service fake that checks every message as it arrives and keeps what the devices hold.
class TWatchedMidi : public TFakeMidiOutService {
public:
    TWatchedMidi(TLedger& ledger, TTally& tally) : FLedger(ledger), FTally(tally) {}
    ~TWatchedMidi() override;

    TMidiOutResult Open(TMidiOutHandle& handle, int deviceId, TMidiOutNotify notify) override;
    TMidiOutResult SendShortMessage(TMidiOutHandle handle, std::uint32_t message) override;
    TMidiOutResult Close(TMidiOutHandle handle) override;

private:
    void Track(TLedger::TDevice& device, std::uint32_t message);

    TLedger& FLedger;
    TTally& FTally;
};

// The touchpad fake that remembers a refused release and whether it was left acquired.
class TWatchedTouchpad : public TFakeTouchpad {
public:
    explicit TWatchedTouchpad(TLedger& ledger) : FLedger(ledger) {}
    ~TWatchedTouchpad() override;

    void Acquire() override;
    void Release() override;

private:
    TLedger& FLedger;
};

// The cursor fake that tells how it was left.
class TWatchedCursor : public TFakeCursor {
public:
    explicit TWatchedCursor(TLedger& ledger) : FLedger(ledger) {}
    ~TWatchedCursor() override;

private:
    TLedger& FLedger;
};

// The window of a session with its watched fakes, and what they and the error box reported.
struct TSessionApp {
    TLedger Ledger;
    QStringList Errors;      // error box texts not yet looked at
    bool NestedEver = false; // a pad event has run inside a device close
    // The session holds the mouse's left button down: with it up, and the touchpad's button up
    // as the window last saw it, the pad may hold no note.
    bool LeftHeld = false;
    // Owned by the window; they report into the ledger as they go with it.
    TWatchedMidi* Midi = nullptr;
    TWatchedTouchpad* Touchpad = nullptr;
    TWatchedCursor* Cursor = nullptr;
    std::unique_ptr<TMainForm> Form; // last: it goes first
};
