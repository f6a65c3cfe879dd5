#pragma once

#include "base/MidiMessages.h"
#include "ports/MidiOutService.h"

#include <QObject>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <vector>

// Raised when a device cannot be opened ("Unable to open port").
class EMidiOutputPort : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TMidiOutputPort;

// A long-message buffer handed to the service: the header it is given and the bytes the header
// points to. Its address stays put while the service holds the header.
struct TSysexBuffer {
    explicit TSysexBuffer(std::uint32_t length) : Bytes(std::make_unique<std::uint8_t[]>(length)) {
        Header.Data = Bytes.get();
        Header.Length = length;
    }

    TMidiOutHeader Header;
    std::unique_ptr<std::uint8_t[]> Bytes;
};

// The value every controller is assumed to hold when a device opens, and is reset to.
extern const std::int32_t DefaultControllerValues[MidiControllers];

class TMidiOutputDevices;

// One opened output device, shared by every TMidiOutputPort that names its device id on the same
// TMidiOutputDevices. Opened by the first such port into a new slot of the devices, which own
// it; closed by its last client or when the devices go.
class TPhysicalOutputPort {
public:
    // Opens deviceId for firstClient; throws EMidiOutputPort("Unable to open port").
    static TPhysicalOutputPort& Open(TMidiOutputDevices& devices, int deviceId,
                                     TMidiOutputPort& firstClient);
    // Resets and closes the device, deactivates the clients still listed, and frees the slot
    // with the port. Clients attached meanwhile find the port Closing.
    static void Close(TPhysicalOutputPort& port);
    TPhysicalOutputPort(const TPhysicalOutputPort&) = delete;
    TPhysicalOutputPort& operator=(const TPhysicalOutputPort&) = delete;

    void AddClient(TMidiOutputPort& client);
    // Detaches client; true when it was the last one, whose deactivation then closes the port.
    bool RemoveClient(TMidiOutputPort& client);
    // Sends every controller that differs from its default back to the default, then every pitch
    // wheel off centre back to the centre. What the service does not take stays recorded, to be
    // sent again by the next reset.
    void ResetControllers();
    // Close is resetting and closing the device: no port may attach any more.
    bool Closing() const { return FClosing; }

    TMidiOutputDevices& Devices;
    IMidiOutService& Service;
    TMidiOutHandle Handle = 0;
    int DeviceId = 0;
    int PortIndex = 0;                     // slot in Devices
    std::vector<TMidiOutputPort*> Clients; // a slot may be empty (nullptr)
    // The last value the service took for each controller and each channel's pitch wheel.
    std::int32_t Controllers[MidiChannels][MidiControllers];
    std::int32_t Wheels[MidiChannels];

private:
    friend class TMidiOutputDevices;
    TPhysicalOutputPort(TMidiOutputDevices& devices, int deviceId, int portIndex);

    bool FClosing = false;
};

// The open devices by slot, which own them; a slot may be empty (nullptr). Slots never move and
// are never reused while the list has any, so that a slot always names the same device. Holds no
// slot (its storage released) while nothing is open. Read as plain pointers:
// for (TPhysicalOutputPort* port : devices.Ports()).
class TPhysicalPortList {
public:
    class TIterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = TPhysicalOutputPort*;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = TPhysicalOutputPort*;

        TIterator() = default;
        explicit TIterator(std::vector<std::unique_ptr<TPhysicalOutputPort>>::const_iterator at)
            : FAt(at) {}
        TPhysicalOutputPort* operator*() const { return FAt->get(); }
        TIterator& operator++() {
            ++FAt;
            return *this;
        }
        TIterator operator++(int) { return TIterator(FAt++); }
        bool operator==(const TIterator&) const = default;

    private:
        std::vector<std::unique_ptr<TPhysicalOutputPort>>::const_iterator FAt;
    };

    TIterator begin() const { return TIterator(FSlots.begin()); }
    TIterator end() const { return TIterator(FSlots.end()); }
    std::size_t size() const { return FSlots.size(); }
    bool empty() const { return FSlots.empty(); }
    TPhysicalOutputPort* operator[](std::size_t slot) const { return FSlots[slot].get(); }

private:
    friend class TMidiOutputDevices;
    std::vector<std::unique_ptr<TPhysicalOutputPort>> FSlots;
};

// The devices of one MIDI output service that ports have opened, shared by every port built on
// them. Owned by whoever owns the ports (the window), and outlives them. UI thread only.
class TMidiOutputDevices {
public:
    explicit TMidiOutputDevices(IMidiOutService& service) : FService(service) {}
    // Closes every device still open.
    ~TMidiOutputDevices();
    TMidiOutputDevices(const TMidiOutputDevices&) = delete;
    TMidiOutputDevices& operator=(const TMidiOutputDevices&) = delete;

    IMidiOutService& Service() const { return FService; }
    const TPhysicalPortList& Ports() const { return FPorts; }
    // Closes every device still open, in slot order.
    void CloseAll();

private:
    friend class TPhysicalOutputPort;
    // Puts a new device into a new slot at the end.
    TPhysicalOutputPort& Add(int deviceId);
    void FreeSlot(int portIndex);
    // A notification of the service for the device in slot portIndex: to its client in slot
    // clientIndex, when both are there.
    void Notify(std::size_t portIndex, std::size_t clientIndex, TMidiOutNotice notice) const;

    IMidiOutService& FService;
    TPhysicalPortList FPorts;
};

// The output port through which every MIDI message leaves: opens device PortId while Active,
// sends short messages, and remembers the notes it switched on and the controllers it changed
// so that AllNotesOff, ResetControllers and deactivation can take them back. UI thread only.
class TMidiOutputPort : public QObject {
public:
    explicit TMidiOutputPort(TMidiOutputDevices& devices, QObject* owner = nullptr);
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
    // for a data byte of 128 or more. A note on counts as sounding once the service took it.
    void SendShortMessage(const std::uint8_t (&message)[3]);
    void AllNotesOff();
    void ResetControllers();
    TMidiOutHandle DeviceHandle() const;
    // Runs for every notification of the service for this port's device (may be on a thread of
    // the service's own); empty by default.
    TMidiOutNotify OnNotice;

    // Note ons the service took for (channel, note) that no note off has matched yet.
    int NoteCount(int channel, int note) const { return FNoteCounts[channel][note]; }
    TPhysicalOutputPort* PhysicalPort() const { return FPhysicalPort; }
    int ClientIndex = 0;
    // Waits between polls of pending system-exclusive buffers (milliseconds, 0 or more);
    // QThread::msleep unless replaced, e.g. by a test that records the pauses.
    std::function<void(int milliseconds)> Pause;

protected:
    // Long-message buffers handed to the service and not yet released, for derived ports that
    // send them.
    std::vector<std::unique_ptr<TSysexBuffer>> FSysexBuffers;

private:
    friend class TPhysicalOutputPort;
    void Activate();
    void Deactivate();
    void DrainSysexBuffers();
    void ReleaseDoneSysexBuffers();

    TMidiOutputDevices& FDevices;
    TPhysicalOutputPort* FPhysicalPort = nullptr;
    int FPortId = 0;
    int FSysexLatency = 50;
    std::int32_t FNoteCounts[MidiChannels][MidiNotes] = {};
};
