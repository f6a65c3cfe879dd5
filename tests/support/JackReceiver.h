#pragma once

#include "ports/MidiOutService.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QTest>

#include <rtmidi/RtMidi.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// Program change 1 on channel 1: sent only until a connection is seen to carry messages.
inline const QByteArray ConnectionProbe("\xC0\x00", 2);

// A JACK MIDI client standing for a synth: one input port; keeps every byte that reaches it, in
// order. RtMidi calls OnMessage on JACK's process thread.
class TJackReceiver {
public:
    explicit TJackReceiver(const std::string& clientName) : FIn(RtMidi::UNIX_JACK, clientName) {
        FIn.setErrorCallback(&TJackReceiver::OnError, this);
        FIn.setCallback(&TJackReceiver::OnMessage, this);
    }
    // With an input port of that name open: "<client>:<inputPort>".
    TJackReceiver(const std::string& clientName, const std::string& inputPort)
        : TJackReceiver(clientName) {
        OpenInput(inputPort);
    }

    // An input port that others connect to: "<client>:<portName>".
    void OpenInput(const std::string& portName) { FIn.openVirtualPort(portName); }

    // Connects the output port named sourcePort ("Halumo:out") to an input of its own.
    bool ConnectFrom(const std::string& sourcePort) {
        const unsigned int count = FIn.getPortCount();
        for (unsigned int i = 0; i < count; ++i) {
            if (FIn.getPortName(i) == sourcePort) {
                FIn.openPort(i, "in");
                return FIn.isPortOpen();
            }
        }
        return false;
    }

    // What arrived after the probes of WaitUntilConnected.
    QByteArray Received() const {
        std::lock_guard lock(FMutex);
        qsizetype start = 0;
        while (FReceived.mid(start, ConnectionProbe.size()) == ConnectionProbe)
            start += ConnectionProbe.size();
        return FReceived.mid(start);
    }
    // What arrived, without the probes wherever they came: the messages a synth would play.
    QByteArray Played() const {
        std::lock_guard lock(FMutex);
        QByteArray played;
        for (qsizetype i = 0; i < FReceived.size();) {
            if (FReceived.mid(i, ConnectionProbe.size()) == ConnectionProbe) {
                i += ConnectionProbe.size();
                continue;
            }
            played.append(FReceived[i++]);
        }
        return played;
    }
    QByteArray Everything() const {
        std::lock_guard lock(FMutex);
        return FReceived;
    }
    bool ProbeArrived() const {
        std::lock_guard lock(FMutex);
        // Not only first: a synth reached again after its server came back first hears the
        // notes that sounded then being ended.
        return FReceived.contains(ConnectionProbe);
    }
    std::string Errors() const {
        std::lock_guard lock(FMutex);
        return FErrors;
    }

private:
    static void OnMessage(double, std::vector<unsigned char>* message, void* data) {
        auto* self = static_cast<TJackReceiver*>(data);
        std::lock_guard lock(self->FMutex);
        self->FReceived.append(reinterpret_cast<const char*>(message->data()),
                               static_cast<qsizetype>(message->size()));
    }
    static void OnError(RtMidiError::Type, const std::string& text, void* data) {
        auto* self = static_cast<TJackReceiver*>(data);
        std::lock_guard lock(self->FMutex);
        self->FErrors += text + "\n";
    }

    mutable std::mutex FMutex;
    QByteArray FReceived;
    std::string FErrors;
    RtMidiIn FIn; // last: its callbacks stop before the fields they use go
};

// JACK takes a new connection into its graph at the start of a cycle, later on a busy machine:
// probes go out until one arrives, so that what is sent next reaches the synth.
inline bool WaitUntilConnected(IMidiOutService& service, TMidiOutHandle handle,
                               const TJackReceiver& synth, int timeoutMs = 10000) {
    const std::uint32_t probe = static_cast<std::uint8_t>(ConnectionProbe[0]) |
                                static_cast<std::uint8_t>(ConnectionProbe[1]) << 8;
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        service.SendShortMessage(handle, probe);
        if (QTest::qWaitFor([&] { return synth.ProbeArrived(); }, 20))
            return true;
    }
    return false;
}
