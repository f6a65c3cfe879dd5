#pragma once

#include "midi/MidiMessages.h"
#include "platform/MidiOutService.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <vector>

// Raised when a device cannot be opened ("Unable to open port").
class EMidiOutputPort : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TMidiOutputPort;

// The value every controller is assumed to hold when a device opens, and is reset to.
extern const std::int32_t DefaultControllerValues[MidiControllers];

// One opened output device, shared by every TMidiOutputPort that names its device id and
// service. Created by the first such port; destroyed by its last client or FreeAllPhysicalPorts.
class TPhysicalOutputPort {
public:
    // Opens deviceId for firstClient; throws EMidiOutputPort("Unable to open port").
    TPhysicalOutputPort(IMidiOutService& service, int deviceId, TMidiOutputPort& firstClient);
    virtual ~TPhysicalOutputPort();
    TPhysicalOutputPort(const TPhysicalOutputPort&) = delete;
    TPhysicalOutputPort& operator=(const TPhysicalOutputPort&) = delete;

    void AddClient(TMidiOutputPort& client);
    // Detaches client; the last client destroys this port (and so closes the device).
    void RemoveClient(TMidiOutputPort& client);
    // Sends every controller that differs from its default back to the default.
    void ResetControllers();
    // The destructor is resetting and closing the device: no port may attach any more.
    bool Closing() const { return FClosing; }

    IMidiOutService& Service;
    TMidiOutHandle Handle = 0;
    int DeviceId = 0;
    int PortIndex = 0;                     // slot in PhysicalPorts; below 65536
    std::vector<TMidiOutputPort*> Clients; // a slot may be empty (nullptr)
    std::int32_t Controllers[MidiChannels][MidiControllers];

private:
    void LeavePhysicalPorts();

    bool FClosing = false;
};

// The open devices; a slot may be empty. Empty (no slots) while nothing is open.
const std::vector<TPhysicalOutputPort*>& PhysicalPorts();
// Closes every device still open; run at shut-down.
void FreeAllPhysicalPorts();

// The output port through which every MIDI message leaves: opens device PortId while Active,
// sends short messages, and remembers the notes it switched on and the controllers it changed
// so that AllNotesOff, ResetControllers and deactivation can take them back. UI thread only.
class TMidiOutputPort : public QObject {
public:
    explicit TMidiOutputPort(IMidiOutService& service, QObject* owner = nullptr);
    ~TMidiOutputPort() override;

    int PortId() const { return FPortId; }
    // While active, moves the output to the new device; may throw EMidiOutputPort.
    void SetPortId(int value);
    bool Active() const { return FPhysicalPort != nullptr; }
    // true opens PortId (throws EMidiOutputPort); false sends the clean-up and closes.
    void SetActive(bool value);
    int SysexLatency() const { return FSysexLatency; }
    void SetSysexLatency(int milliseconds);

    // message: status, data1, data2. Dropped while inactive, for status 0xF0 and above, and
    // for a data byte of 128 or more.
    void SendShortMessage(const std::uint8_t (&message)[3]);
    void AllNotesOff();
    void ResetControllers();
    TMidiOutHandle DeviceHandle() const;
    // Every notification of the service for this port's device; a hook for derived ports.
    virtual void DriverMessage(std::uint32_t message, std::uint32_t param1, std::uint32_t param2);

    // Note ons sent for (channel, note) that no note off has matched yet.
    int NoteCount(int channel, int note) const { return FNoteCounts[channel][note]; }
    TPhysicalOutputPort* PhysicalPort() const { return FPhysicalPort; }
    int ClientIndex = 0;
    // Waits between polls of pending system-exclusive buffers (milliseconds, 0 or more);
    // QThread::msleep unless replaced, e.g. by a test that records the pauses.
    std::function<void(int milliseconds)> Pause;

protected:
    // Long-message buffers handed to the service and not yet released, for derived ports that
    // send them: each header and its Data are allocated with new and new[]; owned.
    std::vector<TMidiOutHeader*> FSysexHeaders;

private:
    friend class TPhysicalOutputPort;
    void Activate();
    void Deactivate();
    void DrainSysexBuffers();
    void ReleaseDoneSysexBuffers();

    IMidiOutService& FService;
    TPhysicalOutputPort* FPhysicalPort = nullptr;
    int FPortId = 0;
    int FSysexLatency = 50;
    std::int32_t FNoteCounts[MidiChannels][MidiNotes] = {};
};
