#pragma once

#include "platform/MidiOutService.h"

#include <memory>
#include <string>
#include <vector>

// The MIDI outputs of a Linux desktop, reached through RtMidi. Device 0 onwards are Halumo's own
// output port, one per MIDI system that is there (ALSA sequencer, JACK), which synths and DAWs
// connect to themselves; then every port of another program that accepts MIDI, on the ALSA
// sequencer and on JACK. DeviceCount reads the list afresh; a device id keeps naming the port it
// named when the list was read, so Open finds that port again by its full name or fails.
// A MIDI system that is not there lists nothing and prints nothing. JACK is never started.
// UI thread only, apart from the JACK shutdown notice, which only sets a flag.
class TRtMidiOutService : public IMidiOutService {
public:
    TRtMidiOutService();
    ~TRtMidiOutService() override;
    TRtMidiOutService(const TRtMidiOutService&) = delete;
    TRtMidiOutService& operator=(const TRtMidiOutService&) = delete;

    int DeviceCount() override;
    int DeviceName(int deviceId, char (&name)[MidiDeviceNameLength]) override;
    int Open(TMidiOutHandle& handle, int deviceId, TMidiOutCallback callback,
             std::uint32_t instance) override;
    int SendShortMessage(TMidiOutHandle handle, std::uint32_t message) override;
    int Reset(TMidiOutHandle handle) override;
    int Close(TMidiOutHandle handle) override;
    int UnprepareHeader(TMidiOutHandle handle, TMidiOutHeader* header,
                        std::uint32_t headerSize) override;

private:
    struct TJackLibrary;
    struct TJackWatch;
    struct TOpenDevice;
    enum class TMidiSystem { msAlsa, msJack };

    // One line of the device list as it was read.
    struct TDevice {
        TMidiSystem System;
        bool Own;             // Halumo's own output port, which others connect to
        std::string PortName; // the system's full port name; empty for the own port
        std::string Name;     // what the user sees, at most MidiDeviceNameLength bytes
    };

    void ReadDevices();
    bool AlsaSequencerReachable() const;
    void ListAlsaPorts(std::vector<TDevice>& devices) const;
    void ListJackPorts(const TJackWatch& watch, std::vector<TDevice>& devices) const;
    TOpenDevice* FindOpen(TMidiOutHandle handle) const;
    std::shared_ptr<TJackWatch> JackWatch();

    std::unique_ptr<TJackLibrary> FJack;
    std::vector<TDevice> FDevices;
    bool FDevicesRead = false;
    std::vector<std::unique_ptr<TOpenDevice>> FOpenDevices;
    std::shared_ptr<TJackWatch> FJackWatch; // while a JACK server is known to run
};
