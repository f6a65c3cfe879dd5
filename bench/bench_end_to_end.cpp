// What a user gets, end to end: the real halumo program shown on an X server (Xvfb, xcb) and
// playing into a real JACK server (dummy driver), driven with XTest, each figure beside a floor
// from the same run (bench_bare_sender):
// - latency: from the injection of a pointer move to the arrival of its first message at a JACK
//   client (jack_get_time() on both sides), for JACK periods of 256, 128 and 64 frames; floors:
//   a bare X program that sends each move through RtMidi, and a bare Qt window that does;
// - burst: 1,000 pointer moves as fast as XTest takes them; how many became pad events (one
//   pitch wheel each with the starting mapping) and whether they came in order;
// - idle: CPU use with the touchpad source chosen (the spring ticking at 100 Hz, the pad off),
//   beside an empty Qt window that holds one RtMidi JACK port, the same window with a bare thread
//   that wakes at 100 Hz (what any 100 Hz tick costs), and with a Qt timer that sends.
// The JACK and X servers are the tests' own (tests/support). Prints one JSON object.
//
// With --pipewire the latency runs on the PipeWire that this process's JACK library reaches (run
// it under pw-jack, as bench/bench_pipewire.sh does with a private PipeWire): each period is the
// graph's quantum, forced with pw-metadata, and Halumo and the floors are the same programs on
// PipeWire's JACK library.

#include "support/ChildProcess.h"
#include "support/JackServer.h"
#include "support/Xvfb.h"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

#ifndef HALUMO_BINARY
#define HALUMO_BINARY "halumo"
#endif
#ifndef FLOOR_BINARY
#define FLOOR_BINARY "bench_bare_sender"
#endif
#ifndef TOUCHPAD_RECORDING
#define TOUCHPAD_RECORDING ""
#endif

// The JACK server's role in its name (tests/support/JackServer.h).
constexpr char BenchJackRole[] = "bench";
// Where the windows stand: Halumo places itself at 0,0 (no window manager here), its pad image at
// 208,8 of the client area; the floor's window at 650,0, 300 pixels square.
constexpr int PadX = 208;
constexpr int PadY = 8;
constexpr int PadW = 401;
constexpr int PadH = 301;
constexpr int FloorX = 650;
constexpr int FloorY = 0;
constexpr xcb_keycode_t EscapeKeycode = 9; // the X server's default keymap

[[noreturn]] void Fail(const std::string& message) {
    throw std::runtime_error(message);
}

// ---- processes ----

// Starts one of the run's programs; the environment is this process's own (main sets the X
// display, and each JACK server's Use() its name).
void Start(TChildProcess& process, const std::vector<std::string>& arguments) {
    const std::string failure = process.Start(arguments);
    if (!failure.empty())
        Fail(failure);
}

void StartJack(TJackServer& server) {
    const std::string failure = server.Start();
    if (!failure.empty())
        Fail(failure);
    server.Use();
}

// CPU time of all the threads of a running process so far, in seconds (the scheduler's
// nanosecond count).
double CpuSeconds(pid_t pid) {
    double ns = 0;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    if (DIR* dir = opendir(tasks.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            if (entry->d_name[0] == '.')
                continue;
            std::ifstream stat(tasks + "/" + entry->d_name + "/schedstat");
            double onCpu = 0;
            if (stat >> onCpu)
                ns += onCpu;
        }
        closedir(dir);
    }
    return ns / 1e9;
}

// ---- JACK receiver ----

struct TArrival {
    jack_time_t Time; // microseconds, jack_get_time()
    int Port;         // 0 Halumo, 1 the floor
    unsigned char Bytes[3];
};

class TReceiver {
public:
    static constexpr std::size_t Capacity = 1 << 16;

    // On the server named; nullptr: the default one (PipeWire's, under pw-jack).
    explicit TReceiver(const TJackServer* server) {
        jack_status_t status;
        for (int i = 0; i < 100 && !FClient; ++i) {
            FClient = server
                          ? jack_client_open(
                                "halumo-bench-receiver",
                                static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                                &status, server->Name().c_str())
                          : jack_client_open("halumo-bench-receiver", JackNoStartServer, &status);
            if (!FClient)
                std::this_thread::sleep_for(100ms);
        }
        if (!FClient)
            Fail("the JACK server does not take clients");
        FPorts[0] = jack_port_register(FClient, "app", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        FPorts[1] =
            jack_port_register(FClient, "floor", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        FArrivals.resize(Capacity);
        jack_set_process_callback(FClient, &TReceiver::Process, this);
        jack_activate(FClient);
    }
    ~TReceiver() {
        jack_deactivate(FClient);
        jack_client_close(FClient);
    }

    jack_nframes_t Period() const { return jack_get_buffer_size(FClient); }
    std::size_t Count() const { return FCount.load(std::memory_order_acquire); }
    const TArrival& At(std::size_t i) const { return FArrivals[i]; }

    // Connects "client:port" to our input (0 app, 1 floor), waiting up to 10 s for the port.
    void Connect(const std::string& source, int input) {
        const std::string target =
            std::string(jack_get_client_name(FClient)) + (input == 0 ? ":app" : ":floor");
        for (int i = 0; i < 100; ++i) {
            if (jack_port_by_name(FClient, source.c_str())) {
                const int r = jack_connect(FClient, source.c_str(), target.c_str());
                if (r == 0 || r == EEXIST)
                    return;
            }
            std::this_thread::sleep_for(100ms);
        }
        Fail("no JACK port " + source);
    }

private:
    static int Process(jack_nframes_t frames, void* arg) {
        auto* self = static_cast<TReceiver*>(arg);
        const jack_time_t now = jack_get_time();
        std::size_t count = self->FCount.load(std::memory_order_relaxed);
        for (int p = 0; p < 2; ++p) {
            void* buffer = jack_port_get_buffer(self->FPorts[p], frames);
            const jack_nframes_t events = jack_midi_get_event_count(buffer);
            for (jack_nframes_t i = 0; i < events && count < Capacity; ++i) {
                jack_midi_event_t event;
                if (jack_midi_event_get(&event, buffer, i) != 0 || event.size == 0)
                    continue;
                TArrival& a = self->FArrivals[count++];
                a.Time = now;
                a.Port = p;
                std::memset(a.Bytes, 0, 3);
                std::memcpy(a.Bytes, event.buffer, std::min<std::size_t>(event.size, 3));
            }
        }
        self->FCount.store(count, std::memory_order_release);
        return 0;
    }

    jack_client_t* FClient = nullptr;
    jack_port_t* FPorts[2] = {};
    std::vector<TArrival> FArrivals;
    std::atomic<std::size_t> FCount{0};
};

// ---- X ----

class TInjector {
public:
    explicit TInjector(const std::string& display) {
        for (int i = 0; i < 100; ++i) {
            FConnection = xcb_connect(display.c_str(), nullptr);
            if (!xcb_connection_has_error(FConnection))
                break;
            xcb_disconnect(FConnection);
            FConnection = nullptr;
            std::this_thread::sleep_for(100ms);
        }
        if (!FConnection)
            Fail("no X server on " + display);
        FRoot = xcb_setup_roots_iterator(xcb_get_setup(FConnection)).data->root;
    }
    ~TInjector() { xcb_disconnect(FConnection); }

    void Move(int x, int y, bool flush = true) {
        xcb_test_fake_input(FConnection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, FRoot, x, y, 0);
        if (flush)
            xcb_flush(FConnection);
    }
    void Flush() { xcb_flush(FConnection); }
    // Waits until the X server has handled everything sent so far.
    void Sync() {
        std::free(
            xcb_get_input_focus_reply(FConnection, xcb_get_input_focus(FConnection), nullptr));
    }
    void Click(int x, int y) {
        Move(x, y, false);
        xcb_test_fake_input(FConnection, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, FRoot, 0, 0, 0);
        xcb_test_fake_input(FConnection, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, FRoot, 0, 0, 0);
        Sync();
    }
    void Key(xcb_keycode_t key) {
        xcb_test_fake_input(FConnection, XCB_KEY_PRESS, key, XCB_CURRENT_TIME, FRoot, 0, 0, 0);
        xcb_test_fake_input(FConnection, XCB_KEY_RELEASE, key, XCB_CURRENT_TIME, FRoot, 0, 0, 0);
        Sync();
    }

private:
    xcb_connection_t* FConnection = nullptr;
    xcb_window_t FRoot = 0;
};

// ---- figures ----

double Percentile(std::vector<double> v, double p) {
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    const double rank = p / 100 * (v.size() - 1);
    const std::size_t i = static_cast<std::size_t>(rank);
    const double f = rank - i;
    return i + 1 < v.size() ? v[i] * (1 - f) + v[i + 1] * f : v[i];
}

// Pitch wheel value that Halumo sends for pad column x (x / 400 of 0..16383, halves to even).
int PadPitch(int x) {
    return static_cast<int>(std::nearbyint(x / double(PadW - 1) * 16383));
}

struct TRun {
    std::string Display;
    std::string Halumo;
    std::string Floor;
    bool PipeWire = false; // the default JACK server is PipeWire's; periods are its quantum
};

// Forces PipeWire's graph to period frames a cycle (0: lets it choose again), as a user does.
void ForceQuantum(int period) {
    const std::string command = "pw-metadata -n settings 0 clock.force-quantum " +
                                std::to_string(period) + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
        Fail("pw-metadata could not set the quantum: is PipeWire running?");
}

// The graph runs at period frames a cycle as the receiver sees it; waits up to 5 s.
void WaitForPeriod(const TReceiver& receiver, int period) {
    for (int i = 0; i < 500; ++i) {
        if (static_cast<int>(receiver.Period()) == period)
            return;
        std::this_thread::sleep_for(10ms);
    }
    Fail("the graph runs at " + std::to_string(receiver.Period()) + " frames, not " +
         std::to_string(period));
}

// Waits until count arrivals on port, from index from; false after the timeout.
bool WaitArrivals(const TReceiver& r, std::size_t from, int port, std::size_t count,
                  std::chrono::milliseconds timeout, std::size_t* found = nullptr) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        std::size_t n = 0;
        for (std::size_t i = from; i < r.Count(); ++i)
            n += r.At(i).Port == port;
        if (found)
            *found = n;
        if (n >= count)
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(50us);
    }
}

// The first arrival on port at or after index from, or nullptr.
const TArrival* FirstArrival(const TReceiver& r, std::size_t from, int port) {
    for (std::size_t i = from; i < r.Count(); ++i)
        if (r.At(i).Port == port)
            return &r.At(i);
    return nullptr;
}

void Settle(std::chrono::milliseconds pause) {
    std::this_thread::sleep_for(pause);
}

// One timed move: from injection to the first message's arrival on port; ms, NaN if none.
double TimedMove(TReceiver& receiver, TInjector& x, int port, int screenX, int screenY) {
    const std::size_t from = receiver.Count();
    const jack_time_t t0 = jack_get_time();
    x.Move(screenX, screenY);
    if (!WaitArrivals(receiver, from, port, 1, 500ms))
        return NAN;
    return (FirstArrival(receiver, from, port)->Time - t0) / 1000.0;
}

void MeasureLatency(const TRun& run, int period, int trialsPerBlock, int blocks,
                    std::map<std::string, std::vector<double>>& out, std::ostream& log) {
    std::optional<TJackServer> jack;
    if (run.PipeWire) {
        ForceQuantum(period);
    } else {
        jack.emplace(BenchJackRole, period);
        StartJack(*jack);
    }
    TReceiver receiver(jack ? &*jack : nullptr);
    if (run.PipeWire)
        WaitForPeriod(receiver, period);
    TInjector x(run.Display);
    std::mt19937 random(period);
    std::uniform_int_distribution<int> pauseUs(2000, 2000 + 2 * period * 1000000 / 48000);

    for (const char* floorMode : {"xcb", "qt"}) {
        TChildProcess halumo, floor;
        Start(halumo, {run.Halumo});
        Start(floor, {run.Floor, floorMode});
        receiver.Connect("Halumo:out", 0);
        receiver.Connect("HalumoFloor:out", 1);
        Settle(1500ms);
        const std::string floorName = std::string("floor_") + floorMode;
        for (int b = 0; b < blocks; ++b) {
            // Halumo: a click on the pad switches it on with the mouse and captures the pointer.
            std::size_t from = receiver.Count();
            x.Click(PadX + 200, PadY + 150);
            if (!WaitArrivals(receiver, from, 0, 1, 2000ms))
                Fail("Halumo sent nothing when its pad was clicked: " + halumo.Output());
            Settle(100ms);
            for (int t = 0; t < trialsPerBlock; ++t) {
                const int px = (t & 1) ? 300 : 100;
                const double ms = TimedMove(receiver, x, 0, PadX + px, PadY + 100 + t % 50);
                if (!std::isnan(ms))
                    out["app_" + std::to_string(period)].push_back(ms);
                std::this_thread::sleep_for(std::chrono::microseconds(pauseUs(random)));
            }
            x.Key(EscapeKeycode); // gives the pointer back
            Settle(100ms);
            for (int t = 0; t < trialsPerBlock; ++t) {
                const int fx = (t & 1) ? 250 : 50;
                const double ms = TimedMove(receiver, x, 1, FloorX + fx, FloorY + 100 + t % 50);
                if (!std::isnan(ms))
                    out[floorName + "_" + std::to_string(period)].push_back(ms);
                std::this_thread::sleep_for(std::chrono::microseconds(pauseUs(random)));
            }
        }
        log << "period " << period << " with floor " << floorMode << ": "
            << out["app_" + std::to_string(period)].size() << " app, "
            << out[floorName + "_" + std::to_string(period)].size() << " floor samples\n";
    }
}

struct TBurst {
    int Moves = 0;
    int PadEvents = 0;      // pitch wheels received from Halumo
    bool InOrder = false;   // each one the pitch of a move, in the order of the moves
    double InjectionMs = 0; // how long XTest took to take all the moves
};

// 1,000 moves over the captured pad, all sent before the first is waited for.
TBurst MeasureBurst(const TRun& run, int period, int moves) {
    TJackServer jack(BenchJackRole, period);
    StartJack(jack);
    TReceiver receiver(&jack);
    TInjector x(run.Display);
    TChildProcess halumo;
    Start(halumo, {run.Halumo});
    receiver.Connect("Halumo:out", 0);
    Settle(1500ms);
    std::size_t from = receiver.Count();
    x.Click(PadX + 200, PadY + 150);
    if (!WaitArrivals(receiver, from, 0, 1, 2000ms))
        Fail("Halumo sent nothing when its pad was clicked: " + halumo.Output());
    Settle(300ms);

    // Columns that differ from one move to the next and from the click's, on one row.
    std::vector<int> columns;
    for (int i = 0; i < moves; ++i)
        columns.push_back(1 + (i * 37 + 11) % (PadW - 2));
    from = receiver.Count();
    const auto start = std::chrono::steady_clock::now();
    for (int column : columns)
        x.Move(PadX + column, PadY + 150, false);
    x.Flush();
    x.Sync();
    TBurst burst;
    burst.Moves = moves;
    burst.InjectionMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // Wait until nothing more comes.
    std::size_t last = 0;
    for (int quiet = 0; quiet < 10;) {
        Settle(100ms);
        const std::size_t now = receiver.Count();
        quiet = now == last ? quiet + 1 : 0;
        last = now;
    }
    std::vector<int> pitches;
    for (std::size_t i = from; i < receiver.Count(); ++i) {
        const TArrival& a = receiver.At(i);
        if (a.Port == 0 && a.Bytes[0] == 0xE0)
            pitches.push_back(a.Bytes[1] | (a.Bytes[2] << 7));
    }
    burst.PadEvents = static_cast<int>(pitches.size());
    // In order: the pitches are those of the moves, each move's at most once, in move order.
    std::size_t next = 0;
    burst.InOrder = true;
    for (int pitch : pitches) {
        while (next < columns.size() && PadPitch(columns[next]) != pitch)
            ++next;
        if (next == columns.size()) {
            burst.InOrder = false;
            break;
        }
        ++next;
    }
    x.Key(EscapeKeycode);
    return burst;
}

struct TIdle {
    double HalumoPercent = 0; // of one core
    double FloorPercent = 0;  // an empty window holding a JACK port
    double WakePercent = 0;   // the same with a bare thread waking at 100 Hz
    double TickPercent = 0;   // the same with a 100 Hz Qt timer sending two messages a tick
};

double CpuPercent(TChildProcess& p, std::chrono::seconds span) {
    const double before = CpuSeconds(p.Pid());
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(span);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double after = CpuSeconds(p.Pid());
    if (!p.Running())
        Fail("a program ended while its CPU use was measured: " + p.Output());
    return 100 * (after - before) / wall;
}

// Halumo with a touchpad (a replayed recording, no finger on it): the spring ticks at 100 Hz
// while the pad is off. Alternates with the floors, rounds times, and keeps the medians.
TIdle MeasureIdle(const TRun& run, int rounds, std::chrono::seconds span) {
    TJackServer jack(BenchJackRole);
    StartJack(jack);
    TReceiver receiver(&jack);
    std::vector<double> halumo, floor, wake, tick;
    for (int round = 0; round < rounds; ++round) {
        {
            setenv("HALUMO_TOUCHPAD_REPLAY", TOUCHPAD_RECORDING, 1);
            TChildProcess p;
            Start(p, {run.Halumo});
            unsetenv("HALUMO_TOUCHPAD_REPLAY");
            receiver.Connect("Halumo:out", 0);
            Settle(2000ms);
            halumo.push_back(CpuPercent(p, span));
        }
        for (const std::string mode : {"idle", "wake", "tick"}) {
            TChildProcess p;
            Start(p, {run.Floor, mode});
            receiver.Connect("HalumoFloor:out", 1);
            Settle(2000ms);
            (mode == "idle" ? floor : mode == "wake" ? wake : tick).push_back(CpuPercent(p, span));
        }
    }
    return {Percentile(halumo, 50), Percentile(floor, 50), Percentile(wake, 50),
            Percentile(tick, 50)};
}

} // namespace

// Usage: bench_end_to_end [--quick] [--pipewire] [--only latency|burst|idle]
//                         [halumo [bench_bare_sender]]
// --pipewire measures the latency alone, on the default JACK server (PipeWire's, under pw-jack).
int main(int argc, char* argv[]) {
    bool quick = false;
    bool pipewire = false;
    std::string only;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--quick")
            quick = true;
        else if (argument == "--pipewire")
            pipewire = true;
        else if (argument == "--only" && i + 1 < argc)
            only = argv[++i];
        else
            paths.push_back(argument);
    }
    if (pipewire)
        only = "latency";
    const auto wanted = [&](const char* part) { return only.empty() || only == part; };
    jack_set_error_function([](const char*) {});
    jack_set_info_function([](const char*) {});
    TRun run;
    run.Halumo = paths.size() > 0 ? paths[0] : HALUMO_BINARY;
    run.Floor = paths.size() > 1 ? paths[1] : FLOOR_BINARY;
    run.PipeWire = pipewire;
    if (pipewire)
        unsetenv("JACK_DEFAULT_SERVER"); // every client on PipeWire's one graph
    std::ostream& log = std::cerr;
    try {
        TXvfb xvfb;
        if (const std::string failure = xvfb.Start(); !failure.empty())
            Fail(failure);
        run.Display = xvfb.Display();
        setenv("DISPLAY", run.Display.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        { TInjector probe(run.Display); }

        std::map<std::string, std::vector<double>> latency;
        const int blocks = quick ? 1 : 4;
        const int trials = quick ? 30 : 100;
        if (wanted("latency"))
            for (int period : {256, 128, 64})
                MeasureLatency(run, period, trials, blocks, latency, log);
        if (pipewire)
            ForceQuantum(0);
        const TBurst burst = wanted("burst") ? MeasureBurst(run, 256, 1000) : TBurst{};
        const TIdle idle =
            wanted("idle") ? MeasureIdle(run, quick ? 1 : 3, quick ? 5s : 10s) : TIdle{};

        std::printf("{\n  \"latency_ms\": {");
        const char* separator = "\n";
        for (const auto& [name, samples] : latency) {
            std::printf("%s    \"%s\": {\"n\": %zu, \"p50\": %.3f, \"p99\": %.3f}", separator,
                        name.c_str(), samples.size(), Percentile(samples, 50),
                        Percentile(samples, 99));
            separator = ",\n";
        }
        std::printf("\n  },\n  \"burst\": {\"moves\": %d, \"pad_events\": %d, \"in_order\": %s, "
                    "\"injection_ms\": %.2f},\n",
                    burst.Moves, burst.PadEvents, burst.InOrder ? "true" : "false",
                    burst.InjectionMs);
        std::printf("  \"idle_cpu_percent\": {\"halumo\": %.3f, \"floor\": %.3f, "
                    "\"wake_floor\": %.3f, \"tick_floor\": %.3f}\n}\n",
                    idle.HalumoPercent, idle.FloorPercent, idle.WakePercent, idle.TickPercent);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_end_to_end: %s\n", e.what());
        return 1;
    }
    return 0;
}
