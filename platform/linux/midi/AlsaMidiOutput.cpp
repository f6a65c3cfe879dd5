#include "platform/linux/midi/AlsaMidiOutput.h"

#include "base/MidiMessages.h"
#include "platform/linux/midi/MidiPortNames.h"

#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr auto AlsaRescan = 1s;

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
    // Counted after what was queued went out, so that counting never delays a message; a
    // receiver connected meanwhile is seen at the next step.
    FOwnSubscribers = FThere ? FSequencer.Subscribers(FLanes[OwnLane].Port) : -1;
    return look;
}

// The sequencer went, and every client with it. A chosen device (a MIDI interface's port) comes
// back with it and is connected again; the connections made to the own port are not made again,
// so what it sent is forgotten.
void TAlsaMidiOutput::Forget() {
    for (TAlsaLane& lane : FLanes) {
        lane.Port = -1;
        LoseReceiver(lane);
    }
    FLanes[OwnLane].Sounding = TSoundingNotes();
}

// The lane's receiver has gone (or its connection): the notes that sounded there are ended once
// it is connected again.
void TAlsaMidiOutput::LoseReceiver(TAlsaLane& lane) {
    lane.Sounding.Lose();
    lane.OpenTarget.clear();
    lane.Connected.clear();
}

std::optional<TMidiSystemLook> TAlsaMidiOutput::Look() {
    if (!TAlsaSequencer::Reachable()) {
        if (FThere || FSequencer.IsOpen()) {
            FSequencer.Close();
            Forget();
        }
        FThere = false;
        return TMidiSystemLook{};
    }
    TAlsaLane& own = FLanes[OwnLane];
    if (!FSequencer.IsOpen() && FSequencer.Open(MidiClientName)) {
        own.Port = FSequencer.CreatePort(OwnPortName);
        if (own.Port < 0)
            FSequencer.Close(); // tried again at the next look
    }
    FThere = FSequencer.IsOpen();
    const std::vector<std::string> portNames = FSequencer.InputPorts();
    // A chosen device that has gone took its connection with it: connected again by its name
    // when it comes back, at whatever address (its old one too, which a quick restart may get).
    for (TAlsaLane& lane : FLanes) {
        if (!lane.OpenTarget.empty() && !FSequencer.Reaches(lane.Port, lane.Connected))
            LoseReceiver(lane);
    }
    return TMidiSystemLook{FThere, true, AlsaDeviceLines(portNames), {}};
}

void TAlsaMidiOutput::Flush() {
    FShared.AlsaWork.store(false, std::memory_order_release);
    for (int i = 0; i < LanesPerSystem; ++i)
        Send(FLanes[i], i);
}

// The notes lost with the lane's receiver, ended there before anything newer once it is
// reached again; false while some could not go yet (the receiver's queue is full).
bool TAlsaMidiOutput::EndLostNotes(TAlsaLane& lane, int laneIndex) {
    // A device lane sends only while connected to its device.
    if (lane.Port < 0 || (laneIndex != OwnLane && lane.OpenTarget.empty()))
        return true;
    return lane.Sounding.EndLost([this, &lane](std::uint32_t noteOff) {
        const unsigned char bytes[3] = {ShortMessageByte(noteOff, 0), ShortMessageByte(noteOff, 1),
                                        ShortMessageByte(noteOff, 2)};
        return FSequencer.Send(lane.Port, bytes, sizeof bytes);
    });
}

void TAlsaMidiOutput::Send(TAlsaLane& lane, int laneIndex) {
    // A note off for a note that does not sound at the receiver is left out.
    const auto send = [this, &lane, laneIndex](std::uint32_t word) {
        const std::size_t size = ChannelMessageSize(ShortMessageByte(word, 0));
        // A device lane sends only while connected to its device.
        if (size == 0 || lane.Port < 0 || (laneIndex != OwnLane && lane.OpenTarget.empty()) ||
            !lane.Sounding.Allows(word))
            return;
        const unsigned char bytes[3] = {ShortMessageByte(word, 0), ShortMessageByte(word, 1),
                                        ShortMessageByte(word, 2)};
        // A message the sequencer refuses (the receiver's queue is full) is dropped; the next
        // one may pass.
        if (FSequencer.Send(lane.Port, bytes, size))
            lane.Sounding.Sent(word);
    };
    TMidiRing& ring = lane.Queue->Ring;
    // The sequencer takes a message for a port with no connection as delivered: a device that
    // quit since the last look is seen before anything is sent, so that what went out counts
    // only what it heard.
    if (laneIndex != OwnLane && !lane.OpenTarget.empty() &&
        (!ring.Empty() || lane.Queue->Owed.Any()) && !FSequencer.Reaches(lane.Port, lane.Connected))
        LoseReceiver(lane);
    if (!EndLostNotes(lane, laneIndex))
        return; // the rest waits behind them, in order
    std::uint32_t word = 0;
    while (ring.Peek(word)) {
        ring.Pop();
        if (TMidiRing::IsMarker(word)) {
            ApplyTarget(lane, laneIndex,
                        FShared.TakeTarget(msAlsa, laneIndex, TMidiRing::Generation(word)));
            continue;
        }
        send(word);
    }
    // Everything queued before the owed messages has gone out: they follow by themselves.
    lane.Queue->Owed.Take([&send](std::uint32_t word) {
        send(word);
        return true;
    });
    // A chosen device that has come back is connected again by its name, and hears the end of
    // the notes it was sounding when it went.
    if (!lane.Target.empty() && lane.OpenTarget.empty() && FThere) {
        ApplyTarget(lane, laneIndex, lane.Target);
        EndLostNotes(lane, laneIndex);
    }
}

void TAlsaMidiOutput::ApplyTarget(TAlsaLane& lane, int laneIndex, const std::string& target) {
    if (target != lane.Target)
        lane.Sounding.ForgetLost();
    lane.Target = target;
    if (!target.empty() && lane.OpenTarget == target)
        return;
    if (!lane.Connected.empty())
        FSequencer.Disconnect(lane.Port, lane.Connected);
    lane.OpenTarget.clear();
    lane.Connected.clear();
    if (target.empty() || !FThere)
        return;
    // The lane's port is made when it first leads somewhere, and stays for the run.
    if (lane.Port < 0)
        lane.Port = FSequencer.CreatePort(DevicePortNameOf(laneIndex).c_str());
    lane.Connected = FSequencer.Connect(lane.Port, target);
    if (!lane.Connected.empty())
        lane.OpenTarget = target;
}

TMidiSystemReport TAlsaMidiOutput::Report() const {
    TMidiSystemReport report;
    report.Lanes[OwnLane].OwnPort = AlsaOwnPort;
    report.Lanes[OwnLane].Connections = FLanes[OwnLane].Port < 0 ? -1 : FOwnSubscribers;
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
    FSequencer.Close();
    Forget();
}
