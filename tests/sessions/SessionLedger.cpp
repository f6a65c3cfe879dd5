/*
 * Watched versions of the MIDI, touchpad and cursor fakes write what they see into a shared
 * TLedger, which outlives them. A successful Open starts a device entry, each short message is
 * checked and then applied to that entry, and Close checks the entry and drops it. Faults pile up
 * as texts and do not stop the run, so one message can add more than one. The destructors save the
 * closing state for checks made after the window has gone.
 */
#include "sessions/SessionLedger.h"

#include <algorithm>
#include <iterator>

namespace {

// Controllers 120..127 are the channel mode messages, which the app never sends.
constexpr unsigned FirstChannelModeController = 120;

} // namespace

QString Hex(std::uint32_t message) {
    return QString::fromStdString(HexMessage(message));
}

// Reports only the first broken rule. Controller 123 on channel 1, for example, has status B0 and
// first data byte 7B: it passes the kind and range checks and fails the last one, as 123 is not
// below 120.
QString MessageFault(std::uint32_t message) {
    const unsigned status = ShortMessageByte(message, 0);
    const unsigned data1 = ShortMessageByte(message, 1);
    const unsigned data2 = ShortMessageByte(message, 2);
    if ((message >> 24) != 0)
        return QStringLiteral("word %1 has a top byte").arg(message, 8, 16, QLatin1Char('0'));
    switch (status & MidiStatus::KindMask) {
    case MidiStatus::NoteOff:
    case MidiStatus::NoteOn:
    case MidiStatus::ControlChange:
    case MidiStatus::PitchWheel:
        break;
    case MidiStatus::ChannelPressure: // the voices' pressure, with several fingers
        // Channel pressure has a single data byte, so the third byte of the word must stay zero.
        if (data2 != 0)
            return QStringLiteral("%1: a second data byte in channel pressure").arg(Hex(message));
        break;
    default:
        return QStringLiteral("%1: a status of no kind that the app sends").arg(Hex(message));
    }
    if (data1 > MidiDataMax || data2 > MidiDataMax)
        return QStringLiteral("%1: a data byte above 127").arg(Hex(message));
    if ((status & MidiStatus::KindMask) == MidiStatus::ControlChange &&
        data1 >= FirstChannelModeController)
        return QStringLiteral("%1: a channel-mode message").arg(Hex(message));
    return {};
}

void TLedger::CheckSilent(TMidiOutHandle handle, const TDevice& device, const char* when) {
    // The flat index holds channel and note together: with 128 notes a channel, index 188 is note
    // 60 of channel 2, counting channels from 1.
    for (int i = 0; i < MidiChannels * MidiNotes; ++i)
        if (device.Sounding[i] > 0)
            Faults << QStringLiteral("device %1 %2 with note %3 of channel %4 sounding")
                          .arg(handle)
                          .arg(when)
                          .arg(i % MidiNotes)
                          .arg(i / MidiNotes + 1);
    // Only zero counts as up, so a pedal left at 1 is a fault too.
    for (int channel = 0; channel < MidiChannels; ++channel)
        if (device.Controllers[channel * MidiControllers + MidiDamperPedal] != 0)
            Faults << QStringLiteral("device %1 %2 with the pedal of channel %3 down")
                          .arg(handle)
                          .arg(when)
                          .arg(channel + 1);
}

// Compares with the same defaults that Open loads, so a device that was sent no controller or
// wheel message passes.
void TLedger::CheckAtRest(TMidiOutHandle handle, const TDevice& device, const char* when) {
    for (int channel = 0; channel < MidiChannels; ++channel) {
        for (int controller = 0; controller < MidiControllers; ++controller)
            if (device.Controllers[channel * MidiControllers + controller] !=
                DefaultControllerValues[controller])
                Faults << QStringLiteral("device %1 %2 with controller %3 of channel %4 at %5")
                              .arg(handle)
                              .arg(when)
                              .arg(controller)
                              .arg(channel + 1)
                              .arg(device.Controllers[channel * MidiControllers + controller]);
        if (device.Wheels[channel] != MidiPitchWheelCentre)
            Faults << QStringLiteral("device %1 %2 with the wheel of channel %3 at %4")
                          .arg(handle)
                          .arg(when)
                          .arg(channel + 1)
                          .arg(device.Wheels[channel]);
    }
}

// ---- MIDI ----

TWatchedMidi::~TWatchedMidi() {
    // The handles belong to the base class, whose members still exist while this body runs.
    FLedger.OpenAtEnd = OpenHandles.size();
}

TMidiOutResult TWatchedMidi::Open(TMidiOutHandle& handle, int deviceId, TMidiOutNotify notify) {
    const TMidiOutResult result = TFakeMidiOutService::Open(handle, deviceId, std::move(notify));
    FLedger.LastOpenFailed = result != TMidiOutResult::mrOk;
    if (result == TMidiOutResult::mrOk) {
        // The entry can be made only after the base call has filled in the handle.
        TLedger::TDevice& device = FLedger.Devices[handle];
        for (int channel = 0; channel < MidiChannels; ++channel)
            std::copy(std::begin(DefaultControllerValues), std::end(DefaultControllerValues),
                      device.Controllers.begin() + channel * MidiControllers);
        device.Wheels.fill(MidiPitchWheelCentre);
        // The checker is made per device and starts empty, so it judges the stream from the
        // device's first message.
        if (FLedger.MpeZone)
            device.Mpe.emplace(FLedger.MpeZone->first, FLedger.MpeZone->second);
    }
    return result;
}

// A faulty message is still tracked and passed on, and the caller gets the fake's own result. The
// entry is found by the message's handle, not the port's, so a message to a wrong but open device
// changes that device's state.
TMidiOutResult TWatchedMidi::SendShortMessage(TMidiOutHandle handle, std::uint32_t message) {
    if (const QString fault = MessageFault(message); !fault.isEmpty())
        FLedger.Faults << fault;
    const TMidiOutputPort* port = FLedger.Port;
    if (port == nullptr || !port->Active())
        FLedger.Faults << QStringLiteral("%1 sent while the output is off").arg(Hex(message));
    else if (handle != port->DeviceHandle())
        FLedger.Faults << QStringLiteral("%1 sent to handle %2, the port's is %3")
                              .arg(Hex(message))
                              .arg(handle)
                              .arg(port->DeviceHandle());
    ++FTally.Messages;
    const auto device = FLedger.Devices.find(handle);
    if (device == FLedger.Devices.end())
        ++FTally.ToClosedDevice;
    else
        Track(device->second, message);
    return TFakeMidiOutService::SendShortMessage(handle, message);
}

TMidiOutResult TWatchedMidi::Close(TMidiOutHandle handle) {
    const auto device = FLedger.Devices.find(handle);
    if (device != FLedger.Devices.end()) {
        // A pad event run by the close's own event processing may still play into it.
        if (FLedger.NestedRuns == 0) {
            FLedger.CheckSilent(handle, device->second, "closed");
            FLedger.CheckAtRest(handle, device->second, "closed");
        }
        // Dropped even when the checks were skipped, and before the fake closes the handle: a
        // message that arrives during that close finds no entry and counts in ToClosedDevice.
        FLedger.Devices.erase(device);
    }
    return TFakeMidiOutService::Close(handle);
}

void TWatchedMidi::Track(TLedger::TDevice& device, std::uint32_t message) {
    const unsigned status = ShortMessageByte(message, 0);
    // The masks keep the index inside the arrays, because a message with a data byte above 127 is
    // tracked as well.
    const unsigned data1 = ShortMessageByte(message, 1) & MidiDataMax;
    const unsigned data2 = ShortMessageByte(message, 2) & MidiDataMax;
    // Notes and controllers alike.
    const unsigned index = (status & MidiStatus::ChannelMask) * MidiNotes + data1;
    if (device.Mpe) {
        // NotesPlayed is a running total, so the difference is what this one message added.
        const int before = device.Mpe->NotesPlayed();
        device.Mpe->Feed(message);
        FTally.MpeNotes += device.Mpe->NotesPlayed() - before;
    }
    switch (status & MidiStatus::KindMask) {
    case MidiStatus::NoteOn:
        // A note on with velocity 0 is a note off in MIDI and falls through to that case.
        if (data2 > 0) {
            ++device.Sounding[index];
            ++FTally.NoteOns;
            break;
        }
        [[fallthrough]];
    case MidiStatus::NoteOff:
        // The count must not go below zero, or a later note on would only bring it back to zero
        // and CheckSilent would miss the note.
        if (device.Sounding[index] > 0)
            --device.Sounding[index];
        break;
    case MidiStatus::ControlChange:
        device.Controllers[index] = static_cast<int>(data2);
        break;
    case MidiStatus::PitchWheel:
        // The low seven bits come first: data bytes 0 and 64 give 64 * 128 = 8192, the centre.
        device.Wheels[status & MidiStatus::ChannelMask] = static_cast<int>(data1 | (data2 << 7));
        break;
    default:
        break;
    }
}

// ---- Touchpad ----

TWatchedTouchpad::~TWatchedTouchpad() {
    FLedger.AcquiredAtEnd = Acquired;
}

void TWatchedTouchpad::Acquire() {
    TFakeTouchpad::Acquire();
    // Reached only when the acquire did not throw, so a failed one leaves an earlier refusal on
    // record.
    FLedger.ReleaseRefused = false;
}

void TWatchedTouchpad::Release() {
    try {
        TFakeTouchpad::Release();
    } catch (const ETouchpad&) {
        // Counts as refused only if the touchpad is still acquired after the failure; the app gets
        // the exception either way.
        FLedger.ReleaseRefused = Acquired;
        throw;
    }
}

// ---- Cursor ----

TWatchedCursor::~TWatchedCursor() {
    FLedger.DisplayCountAtEnd = DisplayCount;
    // Either flag alone makes the cursor count as confined.
    FLedger.ConfinedAtEnd = Confined || Unheld;
}
