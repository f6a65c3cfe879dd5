#include "midi/MidiOutput.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <cassert>
#include <cstddef>

// Controller 7 (Channel Volume) 90, 10 (Pan) 64, 11 (Expression) 127, 91 (Effects 1 Depth) 40.
const std::int32_t DefaultControllerValues[MidiControllers] = {
    0, 0, 0, 0, 0, 0, 0, 90, 0, 0, 64, 127, 0, 0, 0, 0, // 0..15
    0, 0, 0, 0, 0, 0, 0, 0,  0, 0, 0,  0,   0, 0, 0, 0, // 16..31
    0, 0, 0, 0, 0, 0, 0, 0,  0, 0, 0,  0,   0, 0, 0, 0, // 32..47
    0, 0, 0, 0, 0, 0, 0, 0,  0, 0, 0,  0,   0, 0, 0, 0, // 48..63
    0, 0, 0, 0, 0, 0, 0, 0,  0, 0, 0,  0,   0, 0, 0, 0, // 64..79
    0, 0, 0, 0, 0, 0, 0, 0,  0, 0, 0,  40,  0, 0, 0, 0, // 80..95
    0, 0, 0, 0, 0, 0, 0, 0,  0, 0, 0,  0,   0, 0, 0, 0, // 96..111
    0, 0, 0, 0, 0, 0, 0, 0,  0, 0, 0,  0,   0, 0, 0, 0, // 112..127
};

// ---- The devices ----

TMidiOutputDevices::~TMidiOutputDevices() {
    CloseAll();
}

void TMidiOutputDevices::CloseAll() {
    // Closing the last port releases the list, which ends the loop.
    for (std::size_t i = 0; i < FPorts.size(); ++i)
        if (TPhysicalOutputPort* port = FPorts[i])
            TPhysicalOutputPort::Close(*port);
}

TPhysicalOutputPort& TMidiOutputDevices::Add(int deviceId) {
    std::vector<std::unique_ptr<TPhysicalOutputPort>>& list = FPorts.FSlots;
    const auto portIndex = static_cast<int>(list.size());
    list.push_back(
        std::unique_ptr<TPhysicalOutputPort>(new TPhysicalOutputPort(*this, deviceId, portIndex)));
    return *list.back();
}

void TMidiOutputDevices::FreeSlot(int portIndex) {
    std::vector<std::unique_ptr<TPhysicalOutputPort>>& list = FPorts.FSlots;
    const auto slot = static_cast<std::size_t>(portIndex);
    assert(slot < list.size() && list[slot] != nullptr);
    // Destroyed at the end of this function, once the list no longer holds it.
    const std::unique_ptr<TPhysicalOutputPort> port = std::move(list[slot]);
    if (std::all_of(list.begin(), list.end(),
                    [](const std::unique_ptr<TPhysicalOutputPort>& p) { return p == nullptr; }))
        std::vector<std::unique_ptr<TPhysicalOutputPort>>().swap(list);
}

void TMidiOutputDevices::Notify(std::size_t portIndex, std::size_t clientIndex,
                                TMidiOutNotice notice) const {
    // A notification for a slot that holds nothing has no one to go to: it is dropped.
    if (portIndex >= FPorts.size())
        return;
    const TPhysicalOutputPort* port = FPorts[portIndex];
    if (port == nullptr || clientIndex >= port->Clients.size())
        return;
    if (TMidiOutputPort* client = port->Clients[clientIndex]; client && client->OnNotice)
        client->OnNotice(notice);
}

// ---- One open device ----

TPhysicalOutputPort::TPhysicalOutputPort(TMidiOutputDevices& devices, int deviceId, int portIndex)
    : Devices(devices), Service(devices.Service()), DeviceId(deviceId), PortIndex(portIndex) {
    for (std::int32_t(&channel)[MidiControllers] : Controllers)
        std::copy(std::begin(DefaultControllerValues), std::end(DefaultControllerValues), channel);
    std::fill(std::begin(Wheels), std::end(Wheels), MidiPitchWheelCentre);
}

TPhysicalOutputPort& TPhysicalOutputPort::Open(TMidiOutputDevices& devices, int deviceId,
                                               TMidiOutputPort& firstClient) {
    // Slot and client go in before the open: the service may tell mnOpen while Open runs.
    TPhysicalOutputPort& port = devices.Add(deviceId);
    port.AddClient(firstClient);
    const auto portIndex = static_cast<std::size_t>(port.PortIndex);
    const auto clientIndex = static_cast<std::size_t>(firstClient.ClientIndex);
    const TMidiOutNotify notify = [&devices, portIndex, clientIndex](TMidiOutNotice notice) {
        devices.Notify(portIndex, clientIndex, notice);
    };
    if (port.Service.Open(port.Handle, deviceId, notify) != TMidiOutResult::mrOk) {
        // Nothing was opened, so there is nothing to reset or close: only the slot goes.
        devices.FreeSlot(port.PortIndex);
        throw EMidiOutputPort("Unable to open port");
    }
    return port;
}

void TPhysicalOutputPort::Close(TPhysicalOutputPort& port) {
    port.FClosing = true;
    port.Service.Reset(port.Handle);
    QCoreApplication::processEvents();
    port.Service.Close(port.Handle);
    QCoreApplication::processEvents();
    // Clients still listed (at shut-down, or the last one) become inactive.
    for (TMidiOutputPort* client : port.Clients)
        if (client != nullptr && client->FPhysicalPort == &port)
            client->FPhysicalPort = nullptr;
    port.Devices.FreeSlot(port.PortIndex);
}

void TPhysicalOutputPort::AddClient(TMidiOutputPort& client) {
    const auto empty = std::find(Clients.begin(), Clients.end(), nullptr);
    client.ClientIndex = static_cast<int>(empty - Clients.begin());
    if (empty == Clients.end())
        Clients.push_back(&client);
    else
        *empty = &client;
}

bool TPhysicalOutputPort::RemoveClient(TMidiOutputPort& client) {
    const auto slot = static_cast<std::size_t>(client.ClientIndex);
    assert(slot < Clients.size() && Clients[slot] == &client);
    if (FClosing) {
        // A deactivation nested in the destructor's event processing: the close goes on.
        client.FPhysicalPort = nullptr;
        return false;
    }
    for (std::size_t i = 0; i < Clients.size(); ++i) {
        if (i != slot && Clients[i] != nullptr) {
            Clients[slot] = nullptr;
            client.FPhysicalPort = nullptr;
            return false;
        }
    }
    // The service addresses the close notification to slot 0: it must hold a live component.
    if (slot != 0) {
        Clients[slot] = nullptr;
        Clients[0] = &client;
        client.ClientIndex = 0;
    }
    return true;
}

void TPhysicalOutputPort::ResetControllers() {
    for (int channel = 0; channel < MidiChannels; ++channel) {
        for (int controller = 0; controller < MidiControllers; ++controller) {
            const std::int32_t value = DefaultControllerValues[controller];
            if (Controllers[channel][controller] == value)
                continue;
            if (Service.SendShortMessage(
                    Handle, PackShortMessage(MidiStatus::ControlChange | channel, controller,
                                             static_cast<std::uint32_t>(value))) ==
                TMidiOutResult::mrOk)
                Controllers[channel][controller] = value;
        }
    }
    // A synth left bent by a program that has ended plays out of tune.
    for (int channel = 0; channel < MidiChannels; ++channel) {
        if (Wheels[channel] == MidiPitchWheelCentre)
            continue;
        if (Service.SendShortMessage(Handle, PackShortMessage(MidiStatus::PitchWheel | channel,
                                                              MidiPitchWheelCentre & MidiDataMax,
                                                              MidiPitchWheelCentre >> 7)) ==
            TMidiOutResult::mrOk)
            Wheels[channel] = MidiPitchWheelCentre;
    }
}

TMidiOutputPort::TMidiOutputPort(TMidiOutputDevices& devices, QObject* owner)
    : QObject(owner),
      Pause([](int milliseconds) { QThread::msleep(static_cast<unsigned long>(milliseconds)); }),
      FDevices(devices) {}

TMidiOutputPort::~TMidiOutputPort() {
    SetActive(false);
    DrainSysexBuffers();
}

void TMidiOutputPort::SetPortId(int value) {
    if (value == FPortId)
        return;
    const bool wasActive = Active();
    SetActive(false);
    FPortId = value;
    SetActive(wasActive);
}

void TMidiOutputPort::SetActive(bool value) {
    if (value == Active())
        return;
    if (value)
        Activate();
    else
        Deactivate();
}

void TMidiOutputPort::SetSysexLatency(int milliseconds) {
    FSysexLatency = std::max(milliseconds, 0);
}

void TMidiOutputPort::Activate() {
    for (TPhysicalOutputPort* port : FDevices.Ports()) {
        if (port != nullptr && !port->Closing() && port->DeviceId == FPortId) {
            FPhysicalPort = port;
            port->AddClient(*this);
            return;
        }
    }
    FPhysicalPort = &TPhysicalOutputPort::Open(FDevices, FPortId, *this);
}

void TMidiOutputPort::Deactivate() {
    AllNotesOff();
    ResetControllers();
    // The last client clears FPhysicalPort only when the close returns: handlers run by the
    // close's event processing still find this port active.
    TPhysicalOutputPort& port = *FPhysicalPort;
    if (port.RemoveClient(*this))
        TPhysicalOutputPort::Close(port);
}

void TMidiOutputPort::SendShortMessage(const std::uint8_t (&message)[3]) {
    const std::uint8_t status = message[0];
    const std::uint8_t data1 = message[1];
    const std::uint8_t data2 = message[2];
    // A byte of 128 or more is no data byte (a receiver takes it for a status): drop the message.
    if (FPhysicalPort == nullptr || status >= MidiStatus::FirstSystem ||
        ((data1 | data2) & MidiStatusBit) != 0)
        return;
    const TMidiOutResult result = FPhysicalPort->Service.SendShortMessage(
        FPhysicalPort->Handle, PackShortMessage(status, data1, data2));
    const int channel = status & MidiStatus::ChannelMask;
    switch (status & MidiStatus::KindMask) {
    case MidiStatus::NoteOn:
        if (data2 > 0) {
            // A note on that the service could not take never sounds: All Notes Off owes it no
            // note off. A note off counts whatever the result: the service owes the one it could
            // not take, and sends it as soon as it can.
            if (result == TMidiOutResult::mrOk)
                ++FNoteCounts[channel][data1];
            break;
        }
        [[fallthrough]];
    case MidiStatus::NoteOff:
        if (FNoteCounts[channel][data1] > 0)
            --FNoteCounts[channel][data1];
        break;
    // What the service did not take never reached the synth: the record keeps what it holds.
    case MidiStatus::ControlChange:
        if (result == TMidiOutResult::mrOk)
            FPhysicalPort->Controllers[channel][data1] = data2;
        break;
    case MidiStatus::PitchWheel:
        if (result == TMidiOutResult::mrOk)
            FPhysicalPort->Wheels[channel] = data1 | (data2 << 7);
        break;
    default:
        break;
    }
}

void TMidiOutputPort::AllNotesOff() {
    if (FPhysicalPort == nullptr)
        return;
    for (int channel = 0; channel < MidiChannels; ++channel) {
        for (int note = 0; note < MidiNotes; ++note) {
            // Each Note off takes the count down by one.
            while (FNoteCounts[channel][note] > 0) {
                const std::uint8_t noteOff[3] = {
                    static_cast<std::uint8_t>(MidiStatus::NoteOff | channel),
                    static_cast<std::uint8_t>(note), 0};
                SendShortMessage(noteOff);
            }
        }
    }
    for (int channel = 0; channel < MidiChannels; ++channel) {
        if (FPhysicalPort->Controllers[channel][MidiDamperPedal] ==
            DefaultControllerValues[MidiDamperPedal])
            continue;
        const std::uint8_t pedalUp[3] = {
            static_cast<std::uint8_t>(MidiStatus::ControlChange | channel), MidiDamperPedal, 0};
        SendShortMessage(pedalUp);
    }
}

void TMidiOutputPort::ResetControllers() {
    if (FPhysicalPort != nullptr)
        FPhysicalPort->ResetControllers();
}

TMidiOutHandle TMidiOutputPort::DeviceHandle() const {
    return FPhysicalPort != nullptr ? FPhysicalPort->Handle : 0;
}

void TMidiOutputPort::DrainSysexBuffers() {
    // Waits only while the service still holds a buffer: a port with none goes at once.
    ReleaseDoneSysexBuffers();
    while (!FSysexBuffers.empty()) {
        if (Pause)
            Pause(FSysexLatency);
        ReleaseDoneSysexBuffers();
    }
}

void TMidiOutputPort::ReleaseDoneSysexBuffers() {
    std::erase_if(FSysexBuffers, [this](const std::unique_ptr<TSysexBuffer>& buffer) {
        if ((buffer->Header.Flags & MidiHeaderDone) == 0)
            return false;
        FDevices.Service().UnprepareHeader(DeviceHandle(), buffer->Header);
        return true;
    });
}
