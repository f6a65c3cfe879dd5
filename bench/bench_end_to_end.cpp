// What a user gets, end to end: the real halumo program shown on an X server (Xvfb, xcb) and
// playing into a real JACK server (dummy driver), driven with XTest, each figure beside a floor
// from the same run (bench_bare_sender):
// - latency: from the injection of a pointer move to the arrival of its first message at a JACK
//   client (jack_get_time() on both sides), for JACK periods of 256, 128 and 64 frames; floors:
//   a bare X program that sends each move through RtMidi, and a bare Qt window that does;
// - burst: 1,000 pointer moves as fast as XTest takes them; how many became pad events (one
//   pitch wheel each with the starting mapping) and whether they came in order;
// - idle: CPU use with the touchpad source chosen (the spring ticking at 100 Hz, the pad off),
//   beside an empty Qt window that holds one RtMidi JACK port.
// Prints one JSON object. Usage: bench_end_to_end [--quick] [halumo [bench_bare_sender]].

#include <jack/jack.h>
#include <jack/midiport.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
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
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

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

// Fixed: JACK keeps a machine-wide table of eight server names.
constexpr char BenchJackServer[] = "halumo-bench";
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

class TProcess {
public:
    TProcess() = default;
    TProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
             const std::string& log) {
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        std::vector<std::string> environment;
        for (char** e = environ; *e; ++e)
            environment.emplace_back(*e);
        for (const auto& e : env) {
            const std::string key = e.substr(0, e.find('=') + 1);
            std::erase_if(environment, [&](const std::string& v) { return v.rfind(key, 0) == 0; });
            environment.push_back(e);
        }
        std::vector<char*> envp;
        for (auto& e : environment)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        const int result =
            posix_spawnp(&FPid, args[0], &actions, nullptr, args.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (result != 0)
            Fail(argv[0] + std::string(" could not be run: ") + std::strerror(result));
    }
    TProcess(const TProcess&) = delete;
    TProcess& operator=(TProcess&& other) noexcept {
        Stop();
        std::swap(FPid, other.FPid);
        return *this;
    }
    ~TProcess() { Stop(); }

    pid_t Pid() const { return FPid; }
    bool Running() const { return FPid != 0 && waitpid(FPid, nullptr, WNOHANG) == 0; }
    // SIGINT first: JACK clients leave the server in order; SIGKILL after 10 s.
    void Stop() {
        if (FPid == 0)
            return;
        kill(FPid, SIGINT);
        for (int i = 0; i < 100; ++i) {
            if (waitpid(FPid, nullptr, WNOHANG) == FPid) {
                FPid = 0;
                return;
            }
            std::this_thread::sleep_for(100ms);
        }
        kill(FPid, SIGKILL);
        waitpid(FPid, nullptr, 0);
        FPid = 0;
    }
    // CPU time of all its threads so far, in seconds (the scheduler's nanosecond count).
    double CpuSeconds() const {
        double ns = 0;
        const std::string tasks = "/proc/" + std::to_string(FPid) + "/task";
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

private:
    pid_t FPid = 0;
};

std::string TempDir() {
    char pattern[] = "/tmp/halumo-bench-XXXXXX";
    if (!mkdtemp(pattern))
        Fail("no temporary folder");
    return pattern;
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

    TReceiver() {
        jack_status_t status;
        for (int i = 0; i < 100 && !FClient; ++i) {
            FClient =
                jack_client_open("halumo-bench-receiver",
                                 static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                                 &status, BenchJackServer);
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

std::string FreeDisplay() {
    for (int n = 90; n <= 140; ++n) {
        struct stat st;
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
        const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
        if (stat(socket.c_str(), &st) != 0 && stat(lock.c_str(), &st) != 0)
            return ":" + std::to_string(n);
    }
    Fail("no free X display number");
}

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
    std::string Dir;
    std::string Display;
    std::string Halumo;
    std::string Floor;
    std::vector<std::string> Env() const {
        return {"DISPLAY=" + Display, std::string("JACK_DEFAULT_SERVER=") + BenchJackServer,
                "JACK_NO_START_SERVER=1", "QT_QPA_PLATFORM=xcb"};
    }
};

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
    TProcess jackd({"jackd", "-n", BenchJackServer, "-r", "-S", "-t", "2000", "-d", "dummy", "-r",
                    "48000", "-p", std::to_string(period)},
                   {}, run.Dir + "/jackd-" + std::to_string(period) + ".log");
    TReceiver receiver;
    TInjector x(run.Display);
    std::mt19937 random(period);
    std::uniform_int_distribution<int> pauseUs(2000, 2000 + 2 * period * 1000000 / 48000);

    for (const char* floorMode : {"xcb", "qt"}) {
        TProcess halumo({run.Halumo}, run.Env(), run.Dir + "/halumo.log");
        TProcess floor({run.Floor, floorMode}, run.Env(), run.Dir + "/floor.log");
        receiver.Connect("Halumo:out", 0);
        receiver.Connect("HalumoFloor:out", 1);
        Settle(1500ms);
        const std::string floorName = std::string("floor_") + floorMode;
        for (int b = 0; b < blocks; ++b) {
            // Halumo: a click on the pad switches it on with the mouse and captures the pointer.
            std::size_t from = receiver.Count();
            x.Click(PadX + 200, PadY + 150);
            if (!WaitArrivals(receiver, from, 0, 1, 2000ms))
                Fail("Halumo sent nothing when its pad was clicked; see " + run.Dir);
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
    TProcess jackd({"jackd", "-n", BenchJackServer, "-r", "-S", "-t", "2000", "-d", "dummy", "-r",
                    "48000", "-p", std::to_string(period)},
                   {}, run.Dir + "/jackd-burst.log");
    TReceiver receiver;
    TInjector x(run.Display);
    TProcess halumo({run.Halumo}, run.Env(), run.Dir + "/halumo-burst.log");
    receiver.Connect("Halumo:out", 0);
    Settle(1500ms);
    std::size_t from = receiver.Count();
    x.Click(PadX + 200, PadY + 150);
    if (!WaitArrivals(receiver, from, 0, 1, 2000ms))
        Fail("Halumo sent nothing when its pad was clicked; see " + run.Dir);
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
    double TickPercent = 0;   // the same with a 100 Hz timer sending two messages a tick
};

double CpuPercent(const TProcess& p, std::chrono::seconds span) {
    const double before = p.CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(span);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return 100 * (p.CpuSeconds() - before) / wall;
}

// Halumo with a touchpad (a replayed recording, no finger on it): the spring ticks at 100 Hz
// while the pad is off. Alternates with the empty window, rounds times, and keeps the medians.
TIdle MeasureIdle(const TRun& run, int rounds, std::chrono::seconds span) {
    TProcess jackd({"jackd", "-n", BenchJackServer, "-r", "-S", "-t", "2000", "-d", "dummy", "-r",
                    "48000", "-p", "256"},
                   {}, run.Dir + "/jackd-idle.log");
    TReceiver receiver;
    std::vector<double> halumo, floor, tick;
    for (int round = 0; round < rounds; ++round) {
        {
            std::vector<std::string> env = run.Env();
            env.push_back(std::string("HALUMO_TOUCHPAD_REPLAY=") + TOUCHPAD_RECORDING);
            TProcess p({run.Halumo}, env, run.Dir + "/halumo-idle.log");
            receiver.Connect("Halumo:out", 0);
            Settle(2000ms);
            halumo.push_back(CpuPercent(p, span));
        }
        for (const char* mode : {"idle", "tick"}) {
            TProcess p({run.Floor, mode}, run.Env(), run.Dir + "/floor-idle.log");
            receiver.Connect("HalumoFloor:out", 1);
            Settle(2000ms);
            (mode == std::string("idle") ? floor : tick).push_back(CpuPercent(p, span));
        }
    }
    return {Percentile(halumo, 50), Percentile(floor, 50), Percentile(tick, 50)};
}

} // namespace

int main(int argc, char* argv[]) {
    bool quick = false;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--quick")
            quick = true;
        else
            paths.emplace_back(argv[i]);
    }
    jack_set_error_function([](const char*) {});
    jack_set_info_function([](const char*) {});
    TRun run;
    run.Halumo = paths.size() > 0 ? paths[0] : HALUMO_BINARY;
    run.Floor = paths.size() > 1 ? paths[1] : FLOOR_BINARY;
    run.Dir = TempDir();
    std::ostream& log = std::cerr;
    try {
        run.Display = FreeDisplay();
        TProcess xvfb({"Xvfb", run.Display, "-screen", "0", "1024x768x24", "-nolisten", "tcp"}, {},
                      run.Dir + "/xvfb.log");
        { TInjector probe(run.Display); }

        std::map<std::string, std::vector<double>> latency;
        const int blocks = quick ? 1 : 4;
        const int trials = quick ? 30 : 100;
        for (int period : {256, 128, 64})
            MeasureLatency(run, period, trials, blocks, latency, log);
        const TBurst burst = MeasureBurst(run, 256, 1000);
        const TIdle idle = MeasureIdle(run, quick ? 1 : 2, quick ? 5s : 10s);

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
        std::printf("  \"idle_cpu_percent\": {\"halumo\": %.3f, \"floor\": %.3f, \"tick_floor\": "
                    "%.3f}\n}\n",
                    idle.HalumoPercent, idle.FloorPercent, idle.TickPercent);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_end_to_end: %s (logs in %s)\n", e.what(), run.Dir.c_str());
        return 1;
    }
    return 0;
}
