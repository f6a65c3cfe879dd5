#include "platform/linux/midi/JackMidiOutput.h"

#include "platform/linux/midi/MidiPortNames.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <thread>
#include <utility>

namespace {

using namespace std::chrono_literals;

constexpr auto JackRetry = 500ms;
// A client whose server went away is closed once libjack's notification thread has ended, or
// after this long (see CloseLeftClient).
constexpr auto NotifierEndWait = 3s;
// No process cycle for this long while the client is active: the server does not answer.
constexpr auto StallTime = 500ms;

} // namespace

TJackMidiOutput::TJackMidiOutput(TMidiServiceShared& shared) : FShared(shared) {
    for (int i = 0; i < LanesPerSystem; ++i)
        FLanes[i].Queue = &shared.Queues[msJack][i];
}

TJackMidiOutput::~TJackMidiOutput() {
    if (FClient)
        jack_client_close(FClient);
    CloseLeftClient(true);
}

// ---- The client's life ----

TJackStep TJackMidiOutput::Step() {
    TJackStep step;
    const auto now = TMidiClock::now();
    if (FClient && FFromJack.Gone.load())
        step.Look = Close();
    if (FLeftClient && !CloseLeftClient(false))
        step.Busy = true;
    if (!FClient && !FLeftClient && now >= FNextTry) {
        FNextTry = now + JackRetry;
        if (auto look = Open())
            step.Look = std::move(look);
    }
    if (FClient) {
        step.Busy = Transitions();
        if (FFromJack.Dirty.exchange(false) || TMidiClock::now() >= FNextScan)
            step.Look = Scan();
        EndLostNotes();
        const std::uint64_t cycle = FFromJack.Cycle.load(std::memory_order_acquire);
        if (cycle != FLastCycle) {
            FLastCycle = cycle;
            FLastCycleChange = TMidiClock::now();
        }
        // A queue that has room again is no longer stuck.
        for (TJackLane& lane : FLanes)
            if (lane.Queue->Stuck.load() && lane.Queue->Ring.Empty() &&
                lane.Queue->Stuck.exchange(false))
                FShared.NotifyChanged();
    } else {
        DrainWithoutClient();
    }
    if (step.Look)
        FAvailable = step.Look->Present;
    return step;
}

std::optional<TMidiSystemLook> TJackMidiOutput::Open() {
    FFromJack.Gone.store(false);
    FFromJack.Notifier.store(0);
    jack_status_t status{};
    jack_client_t* client = jack_client_open(MidiClientName, JackNoStartServer, &status);
    if (client == nullptr) {
        if (FWasThere || FAvailable)
            return TMidiSystemLook{};
        return std::nullopt;
    }
    jack_set_process_callback(client, &TJackMidiOutput::Process, this);
    // jackd calls the first, PipeWire's JACK library only the second: either says the server
    // went away.
    jack_on_info_shutdown(client, &TJackMidiOutput::ServerGone, this);
    jack_on_shutdown(client, &TJackMidiOutput::ServerGonePlain, this);
    jack_set_port_registration_callback(
        client, [](jack_port_id_t, int, void* arg) { GraphChanged(arg); }, this);
    jack_set_port_connect_callback(
        client, [](jack_port_id_t, jack_port_id_t, int, void* arg) { GraphChanged(arg); }, this);
    jack_set_client_registration_callback(
        client, [](const char*, int, void* arg) { GraphChanged(arg); }, this);
    jack_set_graph_order_callback(client, &TJackMidiOutput::GraphOrder, this);
    TJackLane& own = FLanes[OwnLane];
    jack_port_t* port =
        jack_port_register(client, OwnPortName, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    if (port == nullptr) {
        jack_client_close(client);
        return std::nullopt;
    }
    own.Wiring.PortName = jack_port_name(port);
    FClient = client;
    // Nothing queued while there was no server goes out now; the destinations still count.
    DrainWithoutClient();
    own.ToPump.Port.store(port, std::memory_order_release);
    for (int i = 1; i < LanesPerSystem; ++i)
        if (!FLanes[i].Wiring.Target.empty())
            RegisterDevicePort(i);
    FLastCycle = FFromJack.Cycle.load();
    FLastCycleChange = TMidiClock::now();
    // The lanes are the process callback's from its first cycle on.
    FGate.Open.store(true);
    if (jack_activate(client) != 0)
        return Close();
    FWasThere = true;
    FFromJack.Dirty.store(true);
    return std::nullopt;
}

// Takes the lanes back from the process callback: from here on it leaves them alone, though libjack
// may still call it.
void TJackMidiOutput::CloseProcessGate() {
    FGate.Open.store(false);
    while (FGate.Inside.load())
        std::this_thread::yield(); // one cycle's callback copies a few messages: never long
}

TMidiSystemLook TJackMidiOutput::Close() {
    jack_client_t* client = FClient;
    FClient = nullptr;
    CloseProcessGate();
    for (TJackLane& lane : FLanes) {
        lane.ToPump.Port.store(nullptr, std::memory_order_release);
        lane.Pump.Waiting = 0;
        // Orders the pump had no cycle for, in the order they were given.
        if (lane.ToPump.Lose.exchange(false))
            lane.Pump.Sounding.Lose();
        if (lane.ToPump.ForgetLost.exchange(false))
            lane.Pump.Sounding.ForgetLost();
        // A synth that outlives the server still sounds what it was playing.
        lane.Pump.Sounding.Lose();
        lane.ToPump.EndLost.store(false, std::memory_order_relaxed);
        lane.Wiring.SoundingLost = true;
        lane.Wiring.Connected.clear();
        for (TJackPeer& peer : lane.Wiring.Peers)
            peer.Connected = false;
        lane.Wiring.ConnectionCount = 0;
    }
    if (FFromJack.Gone.load()) {
        FLeftClient = client;
        FLeftSince = TMidiClock::now();
    } else {
        jack_client_close(client);
    }
    return {};
}

// libjack (1.9.21 and others) stops the notification thread of a client being closed by
// cancelling it, and that thread holds a lock of the library's while it takes in the other
// clients' comings and goings. A server going away sends a burst of those, and a thread cancelled
// in one leaves the lock held: this close, and every later client open in the process, would
// wait forever. So a client whose server went away is closed only once that thread has ended on
// its own (it does when the server's socket closes), or after NotifierEndWait. Until then no new
// client is opened: it would take the same slot in libjack's table.
// wait: wait for that end here rather than on a later call. True once the client is closed.
bool TJackMidiOutput::CloseLeftClient(bool wait) {
    if (FLeftClient == nullptr)
        return true;
    for (;;) {
        // Not known yet (no notification came): waited for as one still running.
        const pid_t notifier = FFromJack.Notifier.load();
        char task[48];
        std::snprintf(task, sizeof task, "/proc/self/task/%d", static_cast<int>(notifier));
        const bool notifierEnded = notifier != 0 && access(task, F_OK) != 0;
        if (notifierEnded || TMidiClock::now() - FLeftSince >= NotifierEndWait)
            break;
        if (!wait)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    jack_client_t* client = FLeftClient;
    FLeftClient = nullptr;
    jack_client_close(client);
    return true;
}

// ---- libjack's notification thread ----

void TJackMidiOutput::ServerGone(jack_status_t, const char*, void* arg) {
    auto& output = *static_cast<TJackMidiOutput*>(arg);
    output.FFromJack.Gone.store(true);
    output.FShared.Wake();
}

void TJackMidiOutput::ServerGonePlain(void* arg) {
    ServerGone(jack_status_t{}, nullptr, arg);
}

void TJackMidiOutput::GraphChanged(void* arg) {
    auto& output = *static_cast<TJackMidiOutput*>(arg);
    output.FFromJack.Dirty.store(true);
    output.FShared.Wake();
}

// Called on libjack's notification thread, first right after the client is activated: that is
// how the MIDI thread learns which thread it is.
int TJackMidiOutput::GraphOrder(void* arg) {
    static_cast<TJackMidiOutput*>(arg)->FFromJack.Notifier.store(gettid());
    return 0;
}

// ---- Queues and changes of device ----

// Without a client nothing can go out: queued messages are dropped, and the changes of
// destination that were queued with them are taken over at once.
void TJackMidiOutput::DrainWithoutClient() {
    for (int i = 0; i < LanesPerSystem; ++i) {
        TJackLane& lane = FLanes[i];
        std::uint32_t word = 0;
        std::uint32_t generation = 0;
        while (lane.Queue->Ring.Peek(word)) {
            if (TMidiRing::IsMarker(word))
                generation = TMidiRing::Generation(word);
            lane.Queue->Ring.Pop();
        }
        if (generation != 0) {
            std::string target = FShared.TakeTarget(msJack, i, generation);
            // The pump's state is this thread's while there is no client.
            if (target != lane.Wiring.Target)
                lane.Pump.Sounding.ForgetLost();
            lane.Wiring.Target = std::move(target);
            lane.FromPump.Reached.store(generation);
            lane.ToPump.Released.store(generation);
        }
    }
}

// A lane whose server went with notes sounding, once its receiver is connected again: the pump
// ends those notes there, after the connection has taken effect.
void TJackMidiOutput::EndLostNotes() {
    for (int i = 0; i < LanesPerSystem; ++i) {
        TJackLane& lane = FLanes[i];
        if (!lane.Wiring.SoundingLost)
            continue;
        const bool reached = i == OwnLane ? lane.Wiring.ConnectionCount > 0
                                          : !lane.Wiring.Target.empty() &&
                                                lane.Wiring.Connected == lane.Wiring.Target;
        if (!reached)
            continue;
        lane.Wiring.SoundingLost = false;
        lane.ToPump.EndCycle.store(FFromJack.Cycle.load(std::memory_order_acquire) + 2,
                                   std::memory_order_relaxed);
        lane.ToPump.EndLost.store(true, std::memory_order_release);
    }
}

// Carries out the changes of device that the pump has reached; true while something waits for
// a process cycle.
bool TJackMidiOutput::Transitions() {
    bool busy = false;
    for (int i = 1; i < LanesPerSystem; ++i) {
        TJackLane& lane = FLanes[i];
        // A queued change whose port does not exist yet: make the port, so that a cycle reaches it;
        // and a device's port that could not be made before is made now.
        if (lane.ToPump.Port.load() == nullptr &&
            (!lane.Queue->Ring.Empty() || !lane.Wiring.Target.empty()))
            RegisterDevicePort(i);
        // The queue before the marker reached: the pump tells that it reached a marker before it
        // takes the marker out, so an empty queue here comes with what it reached.
        const bool empty = lane.Queue->Ring.Empty();
        const std::uint32_t reached = lane.FromPump.Reached.load(std::memory_order_acquire);
        if (reached == lane.ToPump.Released.load(std::memory_order_relaxed)) {
            // A port that no device is chosen through any more, with nothing left to send, goes;
            // it is made again when the lane is used.
            if (empty && lane.Wiring.Target.empty() && lane.ToPump.Port.load() != nullptr)
                UnregisterDevicePort(lane);
            busy = busy || !empty;
            continue;
        }
        // What went out for the old device in the cycle that reached the marker arrives there
        // once that cycle is over.
        if (FFromJack.Cycle.load(std::memory_order_acquire) <= lane.FromPump.ReachedCycle.load()) {
            busy = true;
            continue;
        }
        const std::string target = FShared.TakeTarget(msJack, i, reached);
        if (target != lane.Wiring.Target) {
            // Notes lost at the device before are not ended at another one.
            lane.Wiring.SoundingLost = false;
            lane.ToPump.EndLost.store(false, std::memory_order_relaxed);
            lane.ToPump.ForgetLost.store(true, std::memory_order_relaxed);
        }
        Retarget(lane, target);
        // JACK takes a new connection into its graph at the start of a cycle, which may be the
        // next but one.
        lane.ToPump.ReleaseCycle.store(FFromJack.Cycle.load(std::memory_order_acquire) + 2);
        lane.ToPump.Released.store(reached, std::memory_order_release);
        busy = true;
    }
    return busy;
}

TMidiSystemReport TJackMidiOutput::Report() const {
    TMidiSystemReport report;
    // A server that does not answer tells nothing of its connections: no count is given then,
    // rather than the last one seen.
    const bool stalled = FClient && TMidiClock::now() - FLastCycleChange > StallTime;
    for (int i = 0; i < LanesPerSystem; ++i) {
        const TJackLane::TWiring& wiring = FLanes[i].Wiring;
        TMidiOutStatus& status = report.Lanes[i];
        if (i == OwnLane) {
            if (FClient) {
                status.OwnPort = wiring.PortName;
                status.Connections = stalled ? -1 : wiring.ConnectionCount;
            }
        } else if (!wiring.Target.empty()) {
            status.Target = wiring.Target;
            status.TargetMissing = FClient && wiring.Connected != wiring.Target;
        }
    }
    if (FClient) {
        if (stalled)
            report.Condition = TMidiOutCondition::mcJackNotAnswering;
    } else if (FWasThere) {
        report.Condition = TMidiOutCondition::mcJackStopped;
    }
    return report;
}

bool TJackMidiOutput::WaitForCycleAfter(std::uint64_t cycle, TMidiClock::time_point deadline) {
    while (FFromJack.Cycle.load(std::memory_order_acquire) <= cycle) {
        if (TMidiClock::now() >= deadline || FFromJack.Gone.load())
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

void TJackMidiOutput::Finish(TMidiClock::time_point deadline) {
    if (FClient && !FFromJack.Gone.load()) {
        for (;;) {
            // Changes of device still pending are carried out, so the last messages reach theirs.
            Transitions();
            const bool empty =
                std::all_of(std::begin(FLanes), std::end(FLanes), [](const TJackLane& lane) {
                    return lane.ToPump.Port.load() == nullptr ||
                           (lane.Queue->Ring.Empty() && !lane.Queue->Owed.Any());
                });
            if (empty || TMidiClock::now() >= deadline || FFromJack.Gone.load())
                break;
            std::this_thread::sleep_for(1ms);
        }
        // The cycle that took the last messages out, and the one in which they were read.
        WaitForCycleAfter(FFromJack.Cycle.load() + 1, deadline);
    }
    if (FClient) {
        jack_client_t* client = FClient;
        FClient = nullptr;
        jack_client_close(client); // may never return when the server is stopped
    }
    CloseLeftClient(true);
}
