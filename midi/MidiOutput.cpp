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

namespace {

TPhysicalPortList PhysicalPortList;

// The service's notification routine; may run on a thread of the service. instance is
// client slot * 65536 + port slot.
void MidiOutCallback(TMidiOutHandle, std::uint32_t message, std::uint32_t instance,
                     std::uint32_t param1, std::uint32_t param2) {
    const std::size_t portIndex = instance & 0xFFFF;
    const std::size_t clientIndex = instance >> 16;
    // A notification for a slot that holds nothing has no one to go to: it is dropped.
    if (portIndex >= PhysicalPortList.size())
        return;
    const TPhysicalOutputPort* port = PhysicalPortList[portIndex];
    if (port == nullptr || clientIndex >= port->Clients.size())
        return;
    if (TMidiOutputPort* client = port->Clients[clientIndex])
        client->DriverMessage(message, param1, param2);
}

} // namespace

const TPhysicalPortList& PhysicalPorts() {
    return PhysicalPortList;
}

void FreeAllPhysicalPorts() {
    // Closing the last port releases the list, which ends the loop.
    for (std::size_t i = 0; i < PhysicalPortList.size(); ++i)
        if (TPhysicalOutputPort* port = PhysicalPortList[i])
            TPhysicalOutputPort::Close(*port);
}

TPhysicalOutputPort::TPhysicalOutputPort(IMidiOutService& service, int deviceId, int portIndex)
    : Service(service), DeviceId(deviceId), PortIndex(portIndex) {
    for (std::int32_t(&channel)[MidiControllers] : Controllers)
        std::copy(std::begin(DefaultControllerValues), std::end(DefaultControllerValues), channel);
}

TPhysicalOutputPort& TPhysicalOutputPort::Open(IMidiOutService& service, int deviceId,
                                               TMidiOutputPort& firstClient) {
    std::vector<std::unique_ptr<TPhysicalOutputPort>>& ports = PhysicalPortList.FSlots;
    // Whatever is still open when the application object goes is closed then.
    if (ports.empty())
        qAddPostRoutine(&FreeAllPhysicalPorts);
    // Slot and client go in before the open: the service may report MomOpen while Open runs.
    const auto portIndex = static_cast<int>(ports.size());
    ports.push_back(std::unique_ptr<TPhysicalOutputPort>(
        new TPhysicalOutputPort(service, deviceId, portIndex)));
    TPhysicalOutputPort& port = *ports.back();
    port.AddClient(firstClient);
    const std::uint32_t instance = static_cast<std::uint32_t>(firstClient.ClientIndex) * 65536 +
                                   (static_cast<std::uint32_t>(portIndex) & 0xFFFF);
    if (service.Open(port.Handle, deviceId, &MidiOutCallback, instance) != MidiOutNoError) {
        // Nothing was opened, so there is nothing to reset or close: only the slot goes.
        FreeSlot(portIndex);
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
    FreeSlot(port.PortIndex);
}

void TPhysicalOutputPort::FreeSlot(int portIndex) {
    std::vector<std::unique_ptr<TPhysicalOutputPort>>& ports = PhysicalPortList.FSlots;
    const auto slot = static_cast<std::size_t>(portIndex);
    assert(slot < ports.size() && ports[slot] != nullptr);
    // Destroyed at the end of this function, once the list no longer holds it.
    const std::unique_ptr<TPhysicalOutputPort> port = std::move(ports[slot]);
    if (std::all_of(ports.begin(), ports.end(),
                    [](const std::unique_ptr<TPhysicalOutputPort>& p) { return p == nullptr; })) {
        std::vector<std::unique_ptr<TPhysicalOutputPort>>().swap(ports);
        qRemovePostRoutine(&FreeAllPhysicalPorts);
    }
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
            Service.SendShortMessage(Handle, PackShortMessage(MidiStatus::ControlChange | channel,
                                                              controller,
                                                              static_cast<std::uint32_t>(value)));
            Controllers[channel][controller] = value;
        }
    }
}

TMidiOutputPort::TMidiOutputPort(IMidiOutService& service, QObject* owner)
    : QObject(owner),
      Pause([](int milliseconds) { QThread::msleep(static_cast<unsigned long>(milliseconds)); }),
      FService(service) {}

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
    for (TPhysicalOutputPort* port : PhysicalPortList) {
        if (port != nullptr && !port->Closing() && port->DeviceId == FPortId &&
            &port->Service == &FService) {
            FPhysicalPort = port;
            port->AddClient(*this);
            return;
        }
    }
    FPhysicalPort = &TPhysicalOutputPort::Open(FService, FPortId, *this);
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
    const int result =
        FService.SendShortMessage(FPhysicalPort->Handle, PackShortMessage(status, data1, data2));
    const int channel = status & MidiStatus::ChannelMask;
    switch (status & MidiStatus::KindMask) {
    case MidiStatus::NoteOn:
        if (data2 > 0) {
            // A note on that the service could not take never sounds: All Notes Off owes it no
            // note off. A note off counts whatever the result: the service owes the one it could
            // not take, and sends it as soon as it can.
            if (result == MidiOutNoError)
                ++FNoteCounts[channel][data1];
            break;
        }
        [[fallthrough]];
    case MidiStatus::NoteOff:
        if (FNoteCounts[channel][data1] > 0)
            --FNoteCounts[channel][data1];
        break;
    case MidiStatus::ControlChange:
        FPhysicalPort->Controllers[channel][data1] = data2;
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

void TMidiOutputPort::DriverMessage(std::uint32_t, std::uint32_t, std::uint32_t) {}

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
        FService.UnprepareHeader(DeviceHandle(), &buffer->Header, MidiHeaderSize);
        return true;
    });
}
