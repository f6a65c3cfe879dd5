#include "platform/linux/RtMidiOutService.h"

#include "base/MidiMessages.h"
#include "platform/linux/MidiRing.h"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <rtmidi/RtMidi.h>

#include <QByteArray>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr char ClientName[] = "Halumo";
constexpr char OwnPortName[] = "out";
// The port through which a chosen device is reached; "device-2"... when several are open.
constexpr char DevicePortName[] = "device";
constexpr char AlsaSequencerDevice[] = "/dev/snd/seq";

constexpr int MidiOutError = 1; // a failure with no more specific code

// The own port and up to three chosen devices open at once, per MIDI system.
constexpr int LanesPerSystem = 4;
constexpr int OwnLane = 0;
constexpr int MaxHandles = 64;

// How long the window waits, once, for the first look at the MIDI systems.
constexpr auto FirstListingTimeout = 1000ms;
// At the end: how long queued messages get to go out, and how long the MIDI thread gets to stop.
constexpr auto DrainTimeout = 800ms;
constexpr auto StopTimeout = 1500ms;
// The MIDI thread looks at the systems at least this often, and polls while a change of
// destination waits for a process cycle.
constexpr auto IdlePeriod = 250ms;
constexpr auto BusyPoll = 2ms;
constexpr auto JackRetry = 500ms;
constexpr auto AlsaRescan = 1s;
// A connection of the own port missing this long while its peer's port stays was undone by
// someone, and is forgotten.
constexpr auto UndoneAfter = 300ms;
// A client whose server went away is closed once libjack's notification thread has ended, or
// after this long (see CloseLeftJack).
constexpr auto NotifierEndWait = 3s;
// No process cycle for this long while the client is active: the server does not answer.
constexpr auto StallTime = 500ms;

constexpr char AlsaOwnName[] = "ALSA: Halumo out";
constexpr char JackOwnName[] = "JACK: Halumo:out";
constexpr char AlsaPrefix[] = "ALSA: ";
constexpr char JackPrefix[] = "JACK: ";

constexpr char JackStopped[] = "JACK server stopped, waiting";
constexpr char JackNotAnswering[] = "JACK server not answering";
constexpr char OutputStuck[] = "MIDI output stuck, messages dropped";
constexpr char NoMidiSystem[] = "No MIDI system (no JACK server, no ALSA sequencer)";

std::atomic<bool> ThreadsLeftBehind{false};

bool Compiled(RtMidi::Api api) {
    std::vector<RtMidi::Api> apis;
    RtMidi::getCompiledApi(apis);
    return std::find(apis.begin(), apis.end(), api) != apis.end();
}

void IgnoreRtMidiError(RtMidiError::Type, const std::string&, void*) {}

void IgnoreJackMessage(const char*) {}

bool IsUtf8Continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The first bytes of text, at most maxBytes, not splitting a UTF-8 character.
std::string Utf8Head(const std::string& text, std::size_t maxBytes) {
    if (text.size() <= maxBytes)
        return text;
    std::size_t length = maxBytes;
    while (length > 0 && IsUtf8Continuation(text[length]))
        --length;
    return text.substr(0, length);
}

// The last bytes of text, at most maxBytes, not splitting a UTF-8 character.
std::string Utf8Tail(const std::string& text, std::size_t maxBytes) {
    if (text.size() <= maxBytes)
        return text;
    std::size_t start = text.size() - maxBytes;
    while (start < text.size() && IsUtf8Continuation(text[start]))
        ++start;
    return text.substr(start);
}

// prefix + body in the name field; a long body keeps its start and its end, which is where
// port names differ ("a2j:Midi Through [14] (playback): Midi Through Port-0").
std::string FitName(const std::string& prefix, const std::string& body) {
    const std::size_t budget = MidiDeviceNameLength - prefix.size();
    if (body.size() <= budget)
        return prefix + body;
    const std::string head = Utf8Head(body, (budget - 1) / 2);
    const std::string tail = Utf8Tail(body, budget - 1 - head.size());
    return prefix + head + "~" + tail;
}

// name, or name with " #2", " #3"... when a line of taken already has it.
std::string DistinctName(const std::string& name, const std::vector<std::string>& taken) {
    if (std::find(taken.begin(), taken.end(), name) == taken.end())
        return name;
    for (int n = 2;; ++n) {
        const std::string suffix = " #" + std::to_string(n);
        const std::string candidate = Utf8Head(name, MidiDeviceNameLength - suffix.size()) + suffix;
        if (std::find(taken.begin(), taken.end(), candidate) == taken.end())
            return candidate;
    }
}

// JACK names Halumo's clients "Halumo", or "Halumo-01"... when the name is taken.
bool IsOwnJackClient(const std::string& client) {
    const std::string own = ClientName;
    if (client == own)
        return true;
    if (client.size() <= own.size() + 1 || client.compare(0, own.size() + 1, own + "-") != 0)
        return false;
    return std::all_of(client.begin() + own.size() + 1, client.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

// RtMidi names an ALSA port "client:port client-number:port-number".
struct TAlsaPortName {
    std::string Client;
    std::string Port;
    std::string Address;
};

TAlsaPortName SplitAlsaPortName(const std::string& fullName) {
    TAlsaPortName result;
    const std::size_t space = fullName.rfind(' ');
    const std::string clientAndPort =
        space == std::string::npos ? fullName : fullName.substr(0, space);
    if (space != std::string::npos)
        result.Address = fullName.substr(space + 1);
    const std::size_t colon = clientAndPort.find(':');
    result.Client = clientAndPort.substr(0, colon);
    if (colon != std::string::npos)
        result.Port = clientAndPort.substr(colon + 1);
    return result;
}

std::string AlsaClientNumber(const std::string& address) {
    return address.substr(0, address.find(':'));
}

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

int FindPort(RtMidiOut& out, const std::string& portName) {
    const unsigned int count = out.getPortCount();
    for (unsigned int i = 0; i < count; ++i) {
        if (out.getPortName(i) == portName)
            return static_cast<int>(i);
    }
    return -1;
}

std::string Connections(int count) {
    if (count == 0)
        return "no connections";
    return std::to_string(count) + (count == 1 ? " connection" : " connections");
}

} // namespace

// Everything the service shares with its MIDI thread; that thread keeps it alive, so a thread
// left behind in a call that never returns uses nothing that has gone.
struct TRtMidiOutService::TEngine {
    enum TSystem { msJack = 0, msAlsa = 1, SystemCount = 2 };

    // One line of the device list.
    struct TDevice {
        TSystem System;
        bool Own;             // Halumo's own output port, which others connect to
        std::string PortName; // the system's full port name; empty for the own port
        std::string Name;     // what the user sees, at most MidiDeviceNameLength bytes
        bool Present;
    };

    // A connection of the own port, remembered by the peer's port name so that it can be made
    // again when the peer (or the server) comes back.
    struct TPeer {
        std::string Name;
        bool Connected; // at the last look
        // When the connection was seen gone while the peer's port was still there: a port that
        // is being removed loses its connections first, so only a connection still missing a
        // moment later was undone on purpose.
        TClock::time_point MissingSince{};
    };

    // The way from the window to one port of a MIDI system: the own port, or a port through
    // which a chosen device is reached. Its queue carries the messages and, as markers, the
    // changes of the device it leads to, so that what was sent for one device reaches that device
    // before the port is connected to the next.
    struct TLane {
        TMidiRing Ring;

        // Window's thread.
        bool Bound = false; // a device lane with an open handle
        std::uint32_t NextGeneration = 0;
        std::uint32_t OwedMarker = 0; // a marker that found the queue full: it goes in first
        // Note offs that found the queue full, a bit for each channel and note: they go in before
        // anything else once there is room, so that no note keeps sounding after a stall.
        std::uint64_t OwedNoteOffs[MidiChannels * MidiNotes / 64] = {};
        bool NoteOffsOwed = false;

        // Shared.
        std::atomic<bool> Stuck{false}; // the last message found the queue full
        std::atomic<std::uint64_t> Dropped{0};
        std::atomic<jack_port_t*> Port{nullptr};
        std::atomic<std::uint32_t> Reached{0}; // the marker the process cycle stopped at
        std::atomic<std::uint64_t> ReachedCycle{0};
        std::atomic<std::uint32_t> Released{0}; // the marker whose connection is made
        std::atomic<std::uint64_t> ReleaseCycle{0};

        // JACK's process thread (the MIDI thread while no client is active).
        std::uint32_t Waiting = 0;

        // MIDI thread.
        std::string Target;    // the device port this lane leads to; empty: none
        std::string Connected; // the port the MIDI thread connected it to
        std::string PortName;  // "Halumo:out"
        std::vector<TPeer> Peers;
        int ConnectionCount = 0;
        std::unique_ptr<RtMidiOut> AlsaOut;
        std::string AlsaOpenTarget;
    };

    struct THandleSlot {
        TMidiOutHandle Handle = 0;
        TSystem System = msJack;
        int Lane = 0;
        bool Silenced = false;
        TMidiOutCallback Callback = nullptr;
        std::uint32_t Instance = 0;
    };

    TEngine();
    ~TEngine();

    // Window's thread.
    THandleSlot* FindHandle(TMidiOutHandle handle);
    void PushMarker(TLane& lane, std::uint32_t generation);
    static bool PayNoteOffs(TLane& lane);
    bool Queue(TSystem system, TLane& lane, std::uint32_t word);
    void Wake();
    void NotifyChanged();

    // MIDI thread.
    void Run();
    bool Step();
    void Finish();
    void OpenJack();
    void CloseJack();
    bool CloseLeftJack(bool wait);
    void DrainWithoutClient(TSystem system);
    bool JackTransitions();
    void Retarget(TLane& lane, const std::string& target);
    void RegisterDevicePort(int laneIndex);
    void ScanJack();
    void FollowOwnConnections(TLane& lane);
    void FollowDeviceConnection(TLane& lane);
    void MergeDevices(TSystem system, bool present, const std::vector<TDevice>& found);
    void StepAlsa();
    void ApplyAlsaTarget(TLane& lane, const std::string& target);
    void SendAlsa(TLane& lane);
    std::string TargetOf(TSystem system, int lane, std::uint32_t generation);
    void Publish();
    bool WaitForCycleAfter(std::uint64_t cycle, TClock::time_point deadline);

    static int JackProcess(jack_nframes_t frames, void* arg);
    static void PumpJackLane(TLane& lane, void* buffer, std::uint64_t cycle);
    static void JackShutdown(jack_status_t, const char*, void* arg);
    static void JackGraphChanged(void* arg);
    static int JackGraphOrder(void* arg);

    TLane Lanes[SystemCount][LanesPerSystem];

    // Guards what follows, up to the MIDI thread's own part. Never held during a call into a
    // MIDI system.
    std::mutex Mutex;
    std::condition_variable WakeUp;
    bool WakeRequested = false;
    bool Stopping = false;
    bool FirstLook = false;
    bool Finished = false;
    std::vector<TDevice> Devices;
    std::vector<std::pair<std::uint32_t, std::string>> Targets[SystemCount][LanesPerSystem];
    std::string Routes[SystemCount][LanesPerSystem];
    std::string Conditions[SystemCount];
    bool Available[SystemCount] = {};
    bool ListChanged = false;

    std::mutex HandlerMutex;
    std::function<void()> ChangeHandler;

    // Window's thread.
    THandleSlot Handles[MaxHandles];
    std::uint32_t HandleSerial = 0;

    // Shared with JACK's threads.
    std::atomic<bool> JackGone{false};
    std::atomic<bool> JackDirty{false};
    std::atomic<pid_t> JackNotifier{0}; // libjack's notification thread of the open client
    std::atomic<std::uint64_t> Cycle{0};
    std::atomic<bool> AlsaWork{false};

    // MIDI thread.
    jack_client_t* Jack = nullptr;
    // The client whose server went away, not yet closed, and since when.
    jack_client_t* JackLeft = nullptr;
    TClock::time_point JackLeftSince{};
    bool JackWasThere = false;
    TClock::time_point NextJackTry{};
    TClock::time_point NextJackScan{};
    std::uint64_t LastCycle = 0;
    TClock::time_point LastCycleChange{};
    bool AlsaThere = false;
    TClock::time_point NextAlsaScan{};
    std::unique_ptr<RtMidiOut> AlsaProbe;
};

TRtMidiOutService::TEngine::TEngine() = default;

TRtMidiOutService::TEngine::~TEngine() {
    if (Jack)
        jack_client_close(Jack);
    CloseLeftJack(true);
}

// ---- Window's thread ----

TRtMidiOutService::TEngine::THandleSlot*
TRtMidiOutService::TEngine::FindHandle(TMidiOutHandle handle) {
    if (handle == 0)
        return nullptr;
    THandleSlot& slot = Handles[(handle - 1) % MaxHandles];
    return slot.Handle == handle ? &slot : nullptr;
}

void TRtMidiOutService::TEngine::PushMarker(TLane& lane, std::uint32_t generation) {
    // A marker still owed is replaced: the messages between the two were dropped anyway.
    if (!PayNoteOffs(lane) || lane.OwedMarker != 0 ||
        !lane.Ring.Push(TMidiRing::Marker(generation)))
        lane.OwedMarker = generation;
}

// Queues the owed note offs, all or none; false while they do not fit.
bool TRtMidiOutService::TEngine::PayNoteOffs(TLane& lane) {
    if (!lane.NoteOffsOwed)
        return true;
    std::size_t count = 0;
    for (const std::uint64_t bits : lane.OwedNoteOffs)
        count += static_cast<std::size_t>(std::popcount(bits));
    if (!lane.Ring.HasRoom(count))
        return false;
    for (std::size_t i = 0; i < std::size(lane.OwedNoteOffs); ++i) {
        for (std::uint64_t bits = lane.OwedNoteOffs[i]; bits != 0; bits &= bits - 1) {
            const auto key = static_cast<int>(i * 64) + std::countr_zero(bits);
            lane.Ring.Push(
                PackShortMessage(static_cast<std::uint8_t>(MidiStatus::NoteOff | (key / MidiNotes)),
                                 static_cast<std::uint8_t>(key % MidiNotes), 0));
        }
        lane.OwedNoteOffs[i] = 0;
    }
    lane.NoteOffsOwed = false;
    return true;
}

bool TRtMidiOutService::TEngine::Queue(TSystem system, TLane& lane, std::uint32_t word) {
    bool queued = PayNoteOffs(lane);
    if (queued && lane.OwedMarker != 0) {
        queued = lane.Ring.HasRoom(2) && lane.Ring.Push(TMidiRing::Marker(lane.OwedMarker));
        if (queued)
            lane.OwedMarker = 0;
    }
    queued = queued && lane.Ring.Push(word);
    if (!queued) {
        if (IsNoteOffMessage(word)) {
            const int key = (ShortMessageByte(word, 0) & MidiStatus::ChannelMask) * MidiNotes +
                            ShortMessageByte(word, 1);
            lane.OwedNoteOffs[key / 64] |= std::uint64_t{1} << (key % 64);
            lane.NoteOffsOwed = true;
        }
        lane.Dropped.fetch_add(1, std::memory_order_relaxed);
        if (!lane.Stuck.exchange(true, std::memory_order_relaxed))
            NotifyChanged();
        return false;
    }
    if (lane.Stuck.load(std::memory_order_relaxed) &&
        lane.Stuck.exchange(false, std::memory_order_relaxed))
        NotifyChanged();
    if (system == msAlsa && !AlsaWork.exchange(true, std::memory_order_acq_rel))
        Wake();
    return true;
}

void TRtMidiOutService::TEngine::Wake() {
    {
        std::lock_guard lock(Mutex);
        WakeRequested = true;
    }
    WakeUp.notify_all();
}

void TRtMidiOutService::TEngine::NotifyChanged() {
    std::lock_guard lock(HandlerMutex);
    if (ChangeHandler)
        ChangeHandler();
}

// ---- JACK's threads ----

int TRtMidiOutService::TEngine::JackProcess(jack_nframes_t frames, void* arg) {
    auto& engine = *static_cast<TEngine*>(arg);
    const std::uint64_t cycle = engine.Cycle.load(std::memory_order_relaxed) + 1;
    engine.Cycle.store(cycle, std::memory_order_release);
    for (TLane& lane : engine.Lanes[msJack]) {
        jack_port_t* port = lane.Port.load(std::memory_order_acquire);
        if (port == nullptr)
            continue;
        void* buffer = jack_port_get_buffer(port, frames);
        jack_midi_clear_buffer(buffer);
        PumpJackLane(lane, buffer, cycle);
    }
    return 0;
}

// Moves what the lane's queue holds into this cycle's buffer, in order, up to a marker: the
// MIDI thread then connects the port to the marker's device (after this cycle) and releases it.
void TRtMidiOutService::TEngine::PumpJackLane(TLane& lane, void* buffer, std::uint64_t cycle) {
    if (lane.Waiting != 0) {
        if (lane.Released.load(std::memory_order_acquire) < lane.Waiting ||
            cycle < lane.ReleaseCycle.load(std::memory_order_relaxed))
            return;
        lane.Waiting = 0;
    }
    std::uint32_t word = 0;
    while (lane.Ring.Peek(word)) {
        if (TMidiRing::IsMarker(word)) {
            // Changes that follow one another with nothing sent between them count as the last.
            std::uint32_t generation = TMidiRing::Generation(word);
            std::size_t markers = 1;
            while (lane.Ring.Peek(word, markers) && TMidiRing::IsMarker(word)) {
                generation = TMidiRing::Generation(word);
                ++markers;
            }
            lane.Ring.Pop(markers);
            lane.Waiting = generation;
            lane.ReachedCycle.store(cycle, std::memory_order_relaxed);
            lane.Reached.store(generation, std::memory_order_release);
            return;
        }
        const std::size_t size = ChannelMessageSize(ShortMessageByte(word, 0));
        if (size != 0) {
            jack_midi_data_t* data = jack_midi_event_reserve(buffer, 0, size);
            if (data == nullptr)
                return; // this cycle's buffer is full: the rest goes in the next one
            for (std::size_t i = 0; i < size; ++i)
                data[i] = ShortMessageByte(word, static_cast<int>(i));
        }
        lane.Ring.Pop();
    }
}

void TRtMidiOutService::TEngine::JackShutdown(jack_status_t, const char*, void* arg) {
    auto& engine = *static_cast<TEngine*>(arg);
    engine.JackGone.store(true);
    engine.Wake();
}

void TRtMidiOutService::TEngine::JackGraphChanged(void* arg) {
    auto& engine = *static_cast<TEngine*>(arg);
    engine.JackDirty.store(true);
    engine.Wake();
}

// Called on libjack's notification thread, first right after the client is activated: that is
// how the MIDI thread learns which thread it is.
int TRtMidiOutService::TEngine::JackGraphOrder(void* arg) {
    static_cast<TEngine*>(arg)->JackNotifier.store(gettid());
    return 0;
}

// ---- MIDI thread ----

void TRtMidiOutService::TEngine::Run() {
    bool busy = Step();
    {
        std::lock_guard lock(Mutex);
        FirstLook = true;
    }
    WakeUp.notify_all();
    for (;;) {
        {
            std::unique_lock lock(Mutex);
            WakeUp.wait_for(lock,
                            busy ? std::chrono::duration_cast<TClock::duration>(BusyPoll)
                                 : std::chrono::duration_cast<TClock::duration>(IdlePeriod),
                            [this] { return WakeRequested || Stopping; });
            WakeRequested = false;
            if (Stopping)
                break;
        }
        busy = Step();
    }
    Finish();
}

// One look at the systems; true while something waits for a process cycle.
bool TRtMidiOutService::TEngine::Step() {
    bool busy = false;
    const auto now = TClock::now();
    if (Jack && JackGone.load())
        CloseJack();
    if (JackLeft && !CloseLeftJack(false))
        busy = true;
    if (!Jack && !JackLeft && now >= NextJackTry) {
        NextJackTry = now + JackRetry;
        OpenJack();
    }
    if (Jack) {
        busy = JackTransitions();
        if (JackDirty.exchange(false) || TClock::now() >= NextJackScan)
            ScanJack();
        const std::uint64_t cycle = Cycle.load(std::memory_order_acquire);
        if (cycle != LastCycle) {
            LastCycle = cycle;
            LastCycleChange = TClock::now();
        }
        // A queue that has room again is no longer stuck.
        for (TLane& lane : Lanes[msJack])
            if (lane.Stuck.load() && lane.Ring.Empty() && lane.Stuck.exchange(false))
                NotifyChanged();
    } else {
        DrainWithoutClient(msJack);
    }
    StepAlsa();
    Publish();
    return busy;
}

void TRtMidiOutService::TEngine::OpenJack() {
    JackGone.store(false);
    JackNotifier.store(0);
    jack_status_t status{};
    jack_client_t* client = jack_client_open(ClientName, JackNoStartServer, &status);
    if (client == nullptr) {
        if (JackWasThere || Available[msJack])
            MergeDevices(msJack, false, {});
        return;
    }
    jack_set_process_callback(client, &TEngine::JackProcess, this);
    jack_on_info_shutdown(client, &TEngine::JackShutdown, this);
    jack_set_port_registration_callback(
        client, [](jack_port_id_t, int, void* arg) { JackGraphChanged(arg); }, this);
    jack_set_port_connect_callback(
        client, [](jack_port_id_t, jack_port_id_t, int, void* arg) { JackGraphChanged(arg); },
        this);
    jack_set_client_registration_callback(
        client, [](const char*, int, void* arg) { JackGraphChanged(arg); }, this);
    jack_set_graph_order_callback(client, &TEngine::JackGraphOrder, this);
    TLane& own = Lanes[msJack][OwnLane];
    jack_port_t* port =
        jack_port_register(client, OwnPortName, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    if (port == nullptr) {
        jack_client_close(client);
        return;
    }
    own.PortName = jack_port_name(port);
    Jack = client;
    // Nothing queued while there was no server goes out now; the destinations still count.
    DrainWithoutClient(msJack);
    own.Port.store(port, std::memory_order_release);
    for (int i = 1; i < LanesPerSystem; ++i)
        if (!Lanes[msJack][i].Target.empty())
            RegisterDevicePort(i);
    LastCycle = Cycle.load();
    LastCycleChange = TClock::now();
    if (jack_activate(client) != 0) {
        CloseJack();
        return;
    }
    JackWasThere = true;
    JackDirty.store(true);
}

void TRtMidiOutService::TEngine::CloseJack() {
    jack_client_t* client = Jack;
    Jack = nullptr;
    // Process cycles have stopped with the server; the queues are this thread's now.
    for (TLane& lane : Lanes[msJack]) {
        lane.Port.store(nullptr, std::memory_order_release);
        lane.Waiting = 0;
        lane.Connected.clear();
        for (TPeer& peer : lane.Peers)
            peer.Connected = false;
        lane.ConnectionCount = 0;
    }
    if (JackGone.load()) {
        JackLeft = client;
        JackLeftSince = TClock::now();
    } else {
        jack_client_close(client);
    }
    MergeDevices(msJack, false, {});
}

// libjack (1.9.21 and others) stops the notification thread of a client being closed by
// cancelling it, and that thread holds a lock of the library's while it takes in the other
// clients' comings and goings. A server going away sends a burst of those, and a thread cancelled
// in one leaves the lock held: this close, and every later client open in the process, would
// wait forever. So a client whose server went away is closed only once that thread has ended on
// its own (it does when the server's socket closes), or after NotifierEndWait. Until then no new
// client is opened: it would take the same slot in libjack's table.
// wait: wait for that end here rather than on a later call. True once the client is closed.
bool TRtMidiOutService::TEngine::CloseLeftJack(bool wait) {
    if (JackLeft == nullptr)
        return true;
    for (;;) {
        // Not known yet (no notification came): waited for as one still running.
        const pid_t notifier = JackNotifier.load();
        char task[48];
        std::snprintf(task, sizeof task, "/proc/self/task/%d", static_cast<int>(notifier));
        const bool notifierEnded = notifier != 0 && access(task, F_OK) != 0;
        if (notifierEnded || TClock::now() - JackLeftSince >= NotifierEndWait)
            break;
        if (!wait)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    jack_client_t* client = JackLeft;
    JackLeft = nullptr;
    jack_client_close(client);
    return true;
}

// Without a client nothing can go out: queued messages are dropped, and the changes of
// destination that were queued with them are taken over at once.
void TRtMidiOutService::TEngine::DrainWithoutClient(TSystem system) {
    for (int i = 0; i < LanesPerSystem; ++i) {
        TLane& lane = Lanes[system][i];
        std::uint32_t word = 0;
        std::uint32_t generation = 0;
        while (lane.Ring.Peek(word)) {
            if (TMidiRing::IsMarker(word))
                generation = TMidiRing::Generation(word);
            lane.Ring.Pop();
        }
        if (generation != 0) {
            lane.Target = TargetOf(system, i, generation);
            lane.Reached.store(generation);
            lane.Released.store(generation);
        }
    }
}

bool TRtMidiOutService::TEngine::JackTransitions() {
    bool busy = false;
    for (int i = 1; i < LanesPerSystem; ++i) {
        TLane& lane = Lanes[msJack][i];
        // A queued change whose port does not exist yet: make the port, so that a cycle reaches it.
        if (lane.Port.load() == nullptr && !lane.Ring.Empty())
            RegisterDevicePort(i);
        const std::uint32_t reached = lane.Reached.load(std::memory_order_acquire);
        if (reached == lane.Released.load(std::memory_order_relaxed)) {
            busy = busy || !lane.Ring.Empty();
            continue;
        }
        // What went out for the old device in the cycle that reached the marker arrives there
        // once that cycle is over.
        if (Cycle.load(std::memory_order_acquire) <= lane.ReachedCycle.load()) {
            busy = true;
            continue;
        }
        Retarget(lane, TargetOf(msJack, i, reached));
        // JACK takes a new connection into its graph at the start of a cycle, which may be the
        // next but one.
        lane.ReleaseCycle.store(Cycle.load(std::memory_order_acquire) + 2);
        lane.Released.store(reached, std::memory_order_release);
        busy = true;
    }
    return busy;
}

void TRtMidiOutService::TEngine::Retarget(TLane& lane, const std::string& target) {
    if (!lane.Connected.empty() && lane.Connected != target) {
        jack_disconnect(Jack, lane.PortName.c_str(), lane.Connected.c_str());
        lane.Connected.clear();
    }
    lane.Target = target;
    FollowDeviceConnection(lane);
}

void TRtMidiOutService::TEngine::RegisterDevicePort(int laneIndex) {
    TLane& lane = Lanes[msJack][laneIndex];
    if (!Jack || lane.Port.load() != nullptr)
        return;
    const std::string name = laneIndex == 1
                                 ? DevicePortName
                                 : std::string(DevicePortName) + "-" + std::to_string(laneIndex);
    jack_port_t* port =
        jack_port_register(Jack, name.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    if (port == nullptr)
        return;
    lane.PortName = jack_port_name(port);
    lane.Port.store(port, std::memory_order_release);
}

void TRtMidiOutService::TEngine::FollowDeviceConnection(TLane& lane) {
    jack_port_t* port = lane.Port.load();
    if (!Jack || port == nullptr || lane.Target.empty())
        return;
    if (jack_port_connected_to(port, lane.Target.c_str())) {
        lane.Connected = lane.Target;
        return;
    }
    lane.Connected.clear();
    if (jack_port_by_name(Jack, lane.Target.c_str()) == nullptr)
        return; // not there (yet): connected when it comes
    const int result = jack_connect(Jack, lane.PortName.c_str(), lane.Target.c_str());
    if (result == 0 || result == EEXIST)
        lane.Connected = lane.Target;
}

// The own port keeps every connection that anyone made: one that went with its peer (or with
// the server) is made again when the peer's port is back; one that its peer still has was
// undone on purpose and is forgotten.
void TRtMidiOutService::TEngine::FollowOwnConnections(TLane& lane) {
    jack_port_t* port = lane.Port.load();
    if (port == nullptr)
        return;
    std::vector<std::string> now;
    if (const char** names = jack_port_get_all_connections(Jack, port)) {
        for (const char** name = names; *name; ++name)
            now.emplace_back(*name);
        jack_free(names);
    }
    for (const std::string& name : now) {
        if (std::none_of(lane.Peers.begin(), lane.Peers.end(),
                         [&](const TPeer& peer) { return peer.Name == name; }))
            lane.Peers.push_back({name, true, {}});
    }
    std::erase_if(lane.Peers, [&](TPeer& peer) {
        const bool connected = std::find(now.begin(), now.end(), peer.Name) != now.end();
        const bool present = jack_port_by_name(Jack, peer.Name.c_str()) != nullptr;
        if (connected || !present) {
            peer.Connected = connected;
            peer.MissingSince = {};
            return false;
        }
        if (peer.Connected) {
            const auto now = TClock::now();
            if (peer.MissingSince == TClock::time_point{})
                peer.MissingSince = now;
            if (now - peer.MissingSince >= UndoneAfter)
                return true; // disconnected by someone while both ports were there
            NextJackScan = std::min(NextJackScan, peer.MissingSince + UndoneAfter);
            return false;
        }
        const int result = jack_connect(Jack, lane.PortName.c_str(), peer.Name.c_str());
        peer.Connected = result == 0 || result == EEXIST;
        return false;
    });
    lane.ConnectionCount = static_cast<int>(std::count_if(
        lane.Peers.begin(), lane.Peers.end(), [](const TPeer& p) { return p.Connected; }));
}

void TRtMidiOutService::TEngine::ScanJack() {
    NextJackScan = TClock::now() + IdlePeriod * 4;
    std::vector<TDevice> found;
    found.push_back({msJack, true, {}, JackOwnName, true});
    if (const char** names =
            jack_get_ports(Jack, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput)) {
        for (const char** portName = names; *portName; ++portName) {
            const std::string name = *portName;
            if (IsOwnJackClient(name.substr(0, name.find(':'))))
                continue;
            found.push_back({msJack, false, name, FitName(JackPrefix, name), true});
        }
        jack_free(names);
    }
    MergeDevices(msJack, true, found);
    FollowOwnConnections(Lanes[msJack][OwnLane]);
    for (int i = 1; i < LanesPerSystem; ++i)
        FollowDeviceConnection(Lanes[msJack][i]);
}

// Takes a fresh look at one system into the list: lines that are there again are marked present,
// new ones are added at the end, lines of this system not found are marked gone.
void TRtMidiOutService::TEngine::MergeDevices(TSystem system, bool present,
                                              const std::vector<TDevice>& found) {
    std::lock_guard lock(Mutex);
    bool changed = Available[system] != present;
    Available[system] = present;
    for (TDevice& device : Devices) {
        if (device.System != system)
            continue;
        const bool there = std::any_of(found.begin(), found.end(), [&](const TDevice& f) {
            return f.Own == device.Own && f.PortName == device.PortName;
        });
        changed = changed || there != device.Present;
        device.Present = there;
    }
    for (const TDevice& f : found) {
        const bool known = std::any_of(Devices.begin(), Devices.end(), [&](const TDevice& d) {
            return d.System == system && d.Own == f.Own && d.PortName == f.PortName;
        });
        if (known)
            continue;
        std::vector<std::string> taken;
        for (const TDevice& d : Devices)
            taken.push_back(d.Name);
        TDevice added = f;
        added.Name = DistinctName(f.Name, taken);
        Devices.push_back(added);
        changed = true;
    }
    ListChanged = ListChanged || changed;
}

// ---- ALSA, through RtMidi, all on the MIDI thread ----

void TRtMidiOutService::TEngine::StepAlsa() {
    const auto now = TClock::now();
    if (now >= NextAlsaScan) {
        NextAlsaScan = now + AlsaRescan;
        const bool reachable = AlsaSequencerReachable();
        if (!reachable) {
            if (AlsaThere) {
                for (TLane& lane : Lanes[msAlsa]) {
                    lane.AlsaOut.reset();
                    lane.AlsaOpenTarget.clear();
                }
                AlsaProbe.reset();
            }
            AlsaThere = false;
            MergeDevices(msAlsa, false, {});
        } else {
            std::vector<TDevice> found;
            found.push_back({msAlsa, true, {}, AlsaOwnName, true});
            std::vector<std::string> portNames;
            try {
                if (!AlsaProbe) {
                    AlsaProbe = std::make_unique<RtMidiOut>(RtMidi::LINUX_ALSA, ClientName);
                    AlsaProbe->setErrorCallback(IgnoreRtMidiError);
                }
                const unsigned int count = AlsaProbe->getPortCount();
                for (unsigned int i = 0; i < count; ++i)
                    portNames.push_back(AlsaProbe->getPortName(i));
                TLane& own = Lanes[msAlsa][OwnLane];
                if (!own.AlsaOut) {
                    own.AlsaOut = std::make_unique<RtMidiOut>(RtMidi::LINUX_ALSA, ClientName);
                    own.AlsaOut->setErrorCallback(IgnoreRtMidiError);
                    own.AlsaOut->openVirtualPort(OwnPortName);
                }
                AlsaThere = true;
            } catch (const RtMidiError&) {
                AlsaProbe.reset(); // the sequencer went away while being read
            }
            std::vector<TAlsaPortName> ports;
            for (const std::string& portName : portNames)
                ports.push_back(SplitAlsaPortName(portName));
            for (std::size_t i = 0; i < ports.size(); ++i) {
                const TAlsaPortName& port = ports[i];
                if (portNames[i].empty() || port.Client == ClientName)
                    continue;
                const std::string clientNumber = AlsaClientNumber(port.Address);
                const bool onlyPortOfClient =
                    std::count_if(ports.begin(), ports.end(), [&](const TAlsaPortName& other) {
                        return AlsaClientNumber(other.Address) == clientNumber;
                    }) == 1;
                // "FLUID Synth (1234)" for a client with one port; "UM-ONE MIDI 1" where the port
                // name already carries the client's; "Client:Port" otherwise.
                std::string body;
                if (onlyPortOfClient)
                    body = port.Client;
                else if (port.Port.compare(0, port.Client.size(), port.Client) == 0)
                    body = port.Port;
                else
                    body = port.Client + ":" + port.Port;
                found.push_back({msAlsa, false, portNames[i], FitName(AlsaPrefix, body), true});
            }
            MergeDevices(msAlsa, AlsaThere, found);
        }
    }
    AlsaWork.store(false, std::memory_order_release);
    for (TLane& lane : Lanes[msAlsa])
        SendAlsa(lane);
}

void TRtMidiOutService::TEngine::SendAlsa(TLane& lane) {
    const int index = static_cast<int>(&lane - Lanes[msAlsa]);
    std::uint32_t word = 0;
    while (lane.Ring.Peek(word)) {
        lane.Ring.Pop();
        if (TMidiRing::IsMarker(word)) {
            ApplyAlsaTarget(lane, TargetOf(msAlsa, index, TMidiRing::Generation(word)));
            continue;
        }
        const std::size_t size = ChannelMessageSize(ShortMessageByte(word, 0));
        if (size == 0 || !lane.AlsaOut || !lane.AlsaOut->isPortOpen())
            continue;
        const unsigned char bytes[3] = {ShortMessageByte(word, 0), ShortMessageByte(word, 1),
                                        ShortMessageByte(word, 2)};
        try {
            lane.AlsaOut->sendMessage(bytes, size);
        } catch (const RtMidiError&) {
            // the sequencer refused the message; the next one may pass
        }
    }
    // A chosen device that has come back is opened again by its name.
    if (!lane.Target.empty() && lane.AlsaOpenTarget.empty() && AlsaThere)
        ApplyAlsaTarget(lane, lane.Target);
}

void TRtMidiOutService::TEngine::ApplyAlsaTarget(TLane& lane, const std::string& target) {
    lane.Target = target;
    if (lane.AlsaOpenTarget == target && lane.AlsaOut)
        return;
    lane.AlsaOut.reset();
    lane.AlsaOpenTarget.clear();
    if (target.empty() || !AlsaThere)
        return;
    try {
        auto out = std::make_unique<RtMidiOut>(RtMidi::LINUX_ALSA, ClientName);
        out->setErrorCallback(IgnoreRtMidiError);
        // Only a port that is there is opened: RtMidi's failed open leaks its buffers.
        const int index = FindPort(*out, target);
        if (index < 0)
            return;
        out->openPort(static_cast<unsigned int>(index), OwnPortName);
        if (out->isPortOpen()) {
            lane.AlsaOut = std::move(out);
            lane.AlsaOpenTarget = target;
        }
    } catch (const RtMidiError&) {
        // the sequencer went away; tried again at the next look
    }
}

std::string TRtMidiOutService::TEngine::TargetOf(TSystem system, int lane,
                                                 std::uint32_t generation) {
    std::lock_guard lock(Mutex);
    auto& targets = Targets[system][lane];
    std::string target;
    for (const auto& [g, name] : targets)
        if (g == generation)
            target = name;
    std::erase_if(targets, [&](const auto& entry) { return entry.first <= generation; });
    return target;
}

// Puts what the user should see where the window finds it, and tells the window when it changed.
void TRtMidiOutService::TEngine::Publish() {
    std::string routes[SystemCount][LanesPerSystem];
    std::string conditions[SystemCount];
    for (int i = 0; i < LanesPerSystem; ++i) {
        const TLane& lane = Lanes[msJack][i];
        if (i == OwnLane) {
            if (Jack)
                routes[msJack][i] = lane.PortName + " \u2192 " + Connections(lane.ConnectionCount);
        } else if (!lane.Target.empty()) {
            routes[msJack][i] = "\u2192 " + lane.Target;
            if (Jack && lane.Connected != lane.Target)
                routes[msJack][i] += " (not there, waiting)";
        }
        const TLane& alsa = Lanes[msAlsa][i];
        if (i == OwnLane)
            routes[msAlsa][i] = "Halumo out";
        else if (!alsa.Target.empty())
            routes[msAlsa][i] = "\u2192 " + SplitAlsaPortName(alsa.Target).Client +
                                (alsa.AlsaOpenTarget.empty() ? " (not there, waiting)" : "");
    }
    if (Jack) {
        if (TClock::now() - LastCycleChange > StallTime)
            conditions[msJack] = JackNotAnswering;
    } else if (JackWasThere) {
        conditions[msJack] = JackStopped;
    }
    if (!AlsaThere)
        conditions[msAlsa] = "ALSA sequencer not there";

    bool changed = false;
    {
        std::lock_guard lock(Mutex);
        for (int s = 0; s < SystemCount; ++s) {
            changed = changed || Conditions[s] != conditions[s];
            Conditions[s] = conditions[s];
            for (int i = 0; i < LanesPerSystem; ++i) {
                changed = changed || Routes[s][i] != routes[s][i];
                Routes[s][i] = routes[s][i];
            }
        }
        changed = changed || ListChanged;
        ListChanged = false;
    }
    if (changed)
        NotifyChanged();
}

bool TRtMidiOutService::TEngine::WaitForCycleAfter(std::uint64_t cycle,
                                                   TClock::time_point deadline) {
    while (Cycle.load(std::memory_order_acquire) <= cycle) {
        if (TClock::now() >= deadline || JackGone.load())
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// The end: what is queued goes out (within a bound), then every client is closed.
void TRtMidiOutService::TEngine::Finish() {
    const auto deadline = TClock::now() + DrainTimeout;
    for (TLane& lane : Lanes[msAlsa])
        SendAlsa(lane);
    if (Jack && !JackGone.load()) {
        for (;;) {
            // Changes of device still pending are carried out, so the last messages reach theirs.
            JackTransitions();
            const bool empty = std::all_of(
                std::begin(Lanes[msJack]), std::end(Lanes[msJack]),
                [](const TLane& lane) { return lane.Port.load() == nullptr || lane.Ring.Empty(); });
            if (empty || TClock::now() >= deadline || JackGone.load())
                break;
            std::this_thread::sleep_for(1ms);
        }
        // The cycle that took the last messages out, and the one in which they were read.
        WaitForCycleAfter(Cycle.load() + 1, deadline);
    }
    if (Jack) {
        jack_client_t* client = Jack;
        Jack = nullptr;
        jack_client_close(client); // may never return when the server is stopped
    }
    CloseLeftJack(true);
    for (TLane& lane : Lanes[msAlsa])
        lane.AlsaOut.reset();
    AlsaProbe.reset();
    {
        std::lock_guard lock(Mutex);
        Finished = true;
    }
    WakeUp.notify_all();
}

// ---- The service ----

TRtMidiOutService::TRtMidiOutService() : FEngine(std::make_shared<TEngine>()) {
    // libjack prints every failed connection attempt; a missing server is not an error here.
    jack_set_error_function(IgnoreJackMessage);
    jack_set_info_function(IgnoreJackMessage);
    // Through Qt's lock: other threads of the program read the environment through it.
    if (!qEnvironmentVariableIsSet("JACK_NO_START_SERVER"))
        qputenv("JACK_NO_START_SERVER", "1");
    FThread = std::thread([engine = FEngine] { engine->Run(); });
    // The first look at the systems, so that the window starts with the list; a server that does
    // not answer gets no more than this.
    std::unique_lock lock(FEngine->Mutex);
    FEngine->WakeUp.wait_for(lock, FirstListingTimeout, [this] { return FEngine->FirstLook; });
}

TRtMidiOutService::~TRtMidiOutService() {
    Shutdown();
}

void TRtMidiOutService::Shutdown() {
    if (!FThread.joinable())
        return;
    SetChangeHandler(nullptr);
    std::unique_lock lock(FEngine->Mutex);
    FEngine->Stopping = true;
    FEngine->WakeUp.notify_all();
    const bool finished =
        FEngine->WakeUp.wait_for(lock, StopTimeout, [this] { return FEngine->Finished; });
    lock.unlock();
    if (finished) {
        FThread.join();
    } else {
        FThread.detach();
        ThreadsLeftBehind.store(true);
    }
}

bool TRtMidiOutService::ThreadLeftBehind() {
    return ThreadsLeftBehind.load();
}

int TRtMidiOutService::DeviceCount() {
    std::lock_guard lock(FEngine->Mutex);
    return static_cast<int>(FEngine->Devices.size());
}

int TRtMidiOutService::DeviceName(int deviceId, char (&name)[MidiDeviceNameLength]) {
    std::lock_guard lock(FEngine->Mutex);
    if (deviceId < 0 || deviceId >= static_cast<int>(FEngine->Devices.size()))
        return MidiOutBadDeviceId;
    const std::string& text = FEngine->Devices[deviceId].Name;
    std::memset(name, 0, sizeof name);
    std::memcpy(name, text.data(), std::min(text.size(), sizeof name));
    return MidiOutNoError;
}

bool TRtMidiOutService::DevicePresent(int deviceId) {
    std::lock_guard lock(FEngine->Mutex);
    return deviceId >= 0 && deviceId < static_cast<int>(FEngine->Devices.size()) &&
           FEngine->Devices[deviceId].Present;
}

int TRtMidiOutService::Open(TMidiOutHandle& handle, int deviceId, TMidiOutCallback callback,
                            std::uint32_t instance) {
    handle = 0;
    TEngine& engine = *FEngine;
    TEngine::TDevice device;
    {
        std::lock_guard lock(engine.Mutex);
        if (deviceId < 0 || deviceId >= static_cast<int>(engine.Devices.size()))
            return MidiOutBadDeviceId;
        device = engine.Devices[deviceId];
        // The own port stays Halumo's while its system is away; another program's port must
        // be there to be chosen.
        if (!device.Own && !device.Present)
            return MidiOutBadDeviceId;
    }
    const auto free = std::find_if(std::begin(engine.Handles), std::end(engine.Handles),
                                   [](const TEngine::THandleSlot& s) { return s.Handle == 0; });
    if (free == std::end(engine.Handles))
        return MidiOutError;
    int laneIndex = OwnLane;
    if (!device.Own) {
        laneIndex = -1;
        for (int i = 1; i < LanesPerSystem; ++i) {
            if (!engine.Lanes[device.System][i].Bound) {
                laneIndex = i;
                break;
            }
        }
        if (laneIndex < 0)
            return MidiOutError;
        TEngine::TLane& lane = engine.Lanes[device.System][laneIndex];
        const std::uint32_t generation = ++lane.NextGeneration;
        {
            std::lock_guard lock(engine.Mutex);
            engine.Targets[device.System][laneIndex].emplace_back(generation, device.PortName);
        }
        engine.PushMarker(lane, generation);
        lane.Bound = true;
    }
    const auto slotIndex = static_cast<TMidiOutHandle>(free - std::begin(engine.Handles));
    ++engine.HandleSerial;
    free->Handle = static_cast<TMidiOutHandle>(engine.HandleSerial) * MaxHandles + slotIndex + 1;
    free->System = device.System;
    free->Lane = laneIndex;
    free->Silenced = false;
    free->Callback = callback;
    free->Instance = instance;
    handle = free->Handle;
    engine.Wake();
    if (callback)
        callback(handle, MomOpen, instance, 0, 0);
    return MidiOutNoError;
}

int TRtMidiOutService::SendShortMessage(TMidiOutHandle handle, std::uint32_t message) {
    TEngine& engine = *FEngine;
    TEngine::THandleSlot* slot = engine.FindHandle(handle);
    if (slot == nullptr)
        return MidiOutInvalidHandle;
    // Channel messages only: the port sends nothing else, and a data byte without its status
    // (running status) would be misread by the receiver.
    if (slot->Silenced || ChannelMessageSize(ShortMessageByte(message, 0)) == 0)
        return MidiOutError;
    TEngine::TLane& lane = engine.Lanes[slot->System][slot->Lane];
    return engine.Queue(slot->System, lane, message & 0xFFFFFF) ? MidiOutNoError : MidiOutError;
}

int TRtMidiOutService::Reset(TMidiOutHandle handle) {
    // The port has already sent its note offs and controller resets: nothing may follow them.
    TEngine::THandleSlot* slot = FEngine->FindHandle(handle);
    if (slot == nullptr)
        return MidiOutInvalidHandle;
    slot->Silenced = true;
    return MidiOutNoError;
}

int TRtMidiOutService::Close(TMidiOutHandle handle) {
    TEngine& engine = *FEngine;
    TEngine::THandleSlot* slot = engine.FindHandle(handle);
    if (slot == nullptr)
        return MidiOutInvalidHandle;
    const TEngine::THandleSlot closed = *slot;
    *slot = {};
    if (closed.Lane != OwnLane) {
        // The device is let go once what was queued for it has gone out.
        TEngine::TLane& lane = engine.Lanes[closed.System][closed.Lane];
        const std::uint32_t generation = ++lane.NextGeneration;
        {
            std::lock_guard lock(engine.Mutex);
            engine.Targets[closed.System][closed.Lane].emplace_back(generation, std::string());
        }
        engine.PushMarker(lane, generation);
        lane.Bound = false;
        engine.Wake();
    }
    if (closed.Callback)
        closed.Callback(handle, MomClose, closed.Instance, 0, 0);
    return MidiOutNoError;
}

int TRtMidiOutService::UnprepareHeader(TMidiOutHandle, TMidiOutHeader*, std::uint32_t) {
    return MidiOutNoError;
}

void TRtMidiOutService::SetChangeHandler(std::function<void()> handler) {
    std::lock_guard lock(FEngine->HandlerMutex);
    FEngine->ChangeHandler = std::move(handler);
}

TMidiOutStatus TRtMidiOutService::Status(TMidiOutHandle handle) {
    TEngine& engine = *FEngine;
    TMidiOutStatus status;
    TEngine::THandleSlot* slot = engine.FindHandle(handle);
    if (slot == nullptr)
        return status;
    std::lock_guard lock(engine.Mutex);
    status.Route = engine.Routes[slot->System][slot->Lane];
    status.Condition = engine.Conditions[slot->System];
    if (status.Condition.empty() && engine.Lanes[slot->System][slot->Lane].Stuck.load())
        status.Condition = OutputStuck;
    return status;
}

std::string TRtMidiOutService::MidiSystemProblem() {
    std::lock_guard lock(FEngine->Mutex);
    if (FEngine->Available[TEngine::msJack] || FEngine->Available[TEngine::msAlsa])
        return {};
    if (!FEngine->FirstLook)
        return JackNotAnswering;
    return NoMidiSystem;
}

std::uint64_t TRtMidiOutService::DroppedMessages() const {
    std::uint64_t dropped = 0;
    for (const auto& system : FEngine->Lanes)
        for (const TEngine::TLane& lane : system)
            dropped += lane.Dropped.load(std::memory_order_relaxed);
    return dropped;
}
