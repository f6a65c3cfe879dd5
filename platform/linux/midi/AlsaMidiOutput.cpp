#include "platform/linux/midi/AlsaMidiOutput.h"

#include "base/MidiMessages.h"
#include "platform/linux/midi/MidiPortNames.h"

#include <rtmidi/RtMidi.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr auto AlsaRescan = 1s;
constexpr char AlsaSequencerDevice[] = "/dev/snd/seq";

bool Compiled(RtMidi::Api api) {
    std::vector<RtMidi::Api> apis;
    RtMidi::getCompiledApi(apis);
    return std::find(apis.begin(), apis.end(), api) != apis.end();
}

void IgnoreRtMidiError(RtMidiError::Type, const std::string&, void*) {}

bool AlsaSequencerReachable() {
    if (!Compiled(RtMidi::LINUX_ALSA))
        return false;
    // alsa-lib and RtMidi both print when the sequencer cannot be opened; asking first is silent.
    const int fd = open(AlsaSequencerDevice, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

std::unique_ptr<RtMidiOut> NewOut() {
    auto out = std::make_unique<RtMidiOut>(RtMidi::LINUX_ALSA, MidiClientName);
    out->setErrorCallback(IgnoreRtMidiError);
    return out;
}

int FindPort(RtMidiOut& out, const std::string& portName) {
    const unsigned int count = out.getPortCount();
    for (unsigned int i = 0; i < count; ++i) {
        if (out.getPortName(i) == portName)
            return static_cast<int>(i);
    }
    return -1;
}

} // namespace

TAlsaMidiOutput::TAlsaMidiOutput(TMidiServiceShared& shared) : FShared(shared) {
    for (int i = 0; i < LanesPerSystem; ++i)
        FLanes[i].Queue = &shared.Queues[msAlsa][i];
}

TAlsaMidiOutput::~TAlsaMidiOutput() = default;

std::optional<TMidiSystemLook> TAlsaMidiOutput::Step() {
    std::optional<TMidiSystemLook> look;
    const auto now = TMidiClock::now();
    if (now >= FNextScan) {
        FNextScan = now + AlsaRescan;
        look = Look();
    }
    Flush();
    return look;
}

std::optional<TMidiSystemLook> TAlsaMidiOutput::Look() {
    if (!AlsaSequencerReachable()) {
        if (FThere) {
            for (TAlsaLane& lane : FLanes) {
                lane.Out.reset();
                lane.OpenTarget.clear();
            }
            FProbe.reset();
        }
        FThere = false;
        return TMidiSystemLook{};
    }
    std::vector<std::string> portNames;
    try {
        if (!FProbe)
            FProbe = NewOut();
        const unsigned int count = FProbe->getPortCount();
        for (unsigned int i = 0; i < count; ++i)
            portNames.push_back(FProbe->getPortName(i));
        TAlsaLane& own = FLanes[OwnLane];
        if (!own.Out) {
            own.Out = NewOut();
            own.Out->openVirtualPort(OwnPortName);
        }
        FThere = true;
    } catch (const RtMidiError&) {
        FProbe.reset(); // the sequencer went away while being read
    }
    return TMidiSystemLook{FThere, true, AlsaDeviceLines(portNames)};
}

void TAlsaMidiOutput::Flush() {
    FShared.AlsaWork.store(false, std::memory_order_release);
    for (int i = 0; i < LanesPerSystem; ++i)
        Send(FLanes[i], i);
}

void TAlsaMidiOutput::Send(TAlsaLane& lane, int laneIndex) {
    // A note off for a note that does not sound at the receiver is left out.
    const auto send = [&lane](std::uint32_t word) {
        const std::size_t size = ChannelMessageSize(ShortMessageByte(word, 0));
        if (size == 0 || !lane.Out || !lane.Out->isPortOpen() || !lane.Sounding.Allows(word))
            return;
        const unsigned char bytes[3] = {ShortMessageByte(word, 0), ShortMessageByte(word, 1),
                                        ShortMessageByte(word, 2)};
        try {
            lane.Out->sendMessage(bytes, size);
            lane.Sounding.Sent(word);
        } catch (const RtMidiError&) {
            // the sequencer refused the message; the next one may pass
        }
    };
    TMidiRing& ring = lane.Queue->Ring;
    std::uint32_t word = 0;
    while (ring.Peek(word)) {
        ring.Pop();
        if (TMidiRing::IsMarker(word)) {
            ApplyTarget(lane, FShared.TakeTarget(msAlsa, laneIndex, TMidiRing::Generation(word)));
            continue;
        }
        send(word);
    }
    // Everything queued before the owed note offs has gone out: they follow by themselves.
    lane.Queue->Owed.Take([&send](std::uint32_t noteOff) {
        send(noteOff);
        return true;
    });
    // A chosen device that has come back is opened again by its name.
    if (!lane.Target.empty() && lane.OpenTarget.empty() && FThere)
        ApplyTarget(lane, lane.Target);
}

void TAlsaMidiOutput::ApplyTarget(TAlsaLane& lane, const std::string& target) {
    lane.Target = target;
    if (lane.OpenTarget == target && lane.Out)
        return;
    lane.Out.reset();
    lane.OpenTarget.clear();
    if (target.empty() || !FThere)
        return;
    try {
        auto out = NewOut();
        // Only a port that is there is opened: RtMidi's failed open leaks its buffers.
        const int index = FindPort(*out, target);
        if (index < 0)
            return;
        out->openPort(static_cast<unsigned int>(index), OwnPortName);
        if (out->isPortOpen()) {
            lane.Out = std::move(out);
            lane.OpenTarget = target;
        }
    } catch (const RtMidiError&) {
        // the sequencer went away; tried again at the next look
    }
}

TMidiSystemReport TAlsaMidiOutput::Report() const {
    TMidiSystemReport report;
    report.Lanes[OwnLane].OwnPort = AlsaOwnPort;
    for (int i = 1; i < LanesPerSystem; ++i) {
        const TAlsaLane& lane = FLanes[i];
        if (lane.Target.empty())
            continue;
        report.Lanes[i].Target = SplitAlsaPortName(lane.Target).Client;
        report.Lanes[i].TargetMissing = lane.OpenTarget.empty();
    }
    if (!FThere)
        report.Condition = TMidiOutCondition::mcAlsaGone;
    return report;
}

void TAlsaMidiOutput::Close() {
    for (TAlsaLane& lane : FLanes)
        lane.Out.reset();
    FProbe.reset();
}
