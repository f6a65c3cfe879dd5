// What a touchpad frame costs with several fingers: five fingers sliding and pressing at 125
// frames a second through the voices (and through the window's controller, which maps the
// contacts first), beside its floor from the same run, the one-finger path (a drag with the
// start-up settings: X pitch wheel, Y control change), both into a service that drops every
// message. Allocations per frame are counted on the calling thread at the malloc level (0 is
// the goal: the frame path holds fixed arrays only).
//
// Then the latency from a frame to JACK, both paths paced at 125 frames a second through the
// Linux MIDI service to a receiving JACK client on a server of the bench's own (dummy driver, 256
// frames at 48 kHz): from the frame's start to the process cycle in which its last message
// reaches the receiver, p50 and p99 over 1000 frames; the one-finger figures are the floor for
// the five-finger ones.
#include "AllocationCounter.h"
#include "app/MpeController.h"
#include "fakes/NullMidiOutService.h"
#include "fixtures/LonePort.h"
#include "midi/MidiOutput.h"
#include "midi/MpeVoices.h"
#include "midi/PadMapping.h"
#include "pad/TouchpadFollow.h"
#include "platform/linux/midi/LinuxMidiOutService.h"
#include "support/JackServer.h"

#include <QCoreApplication>
#include <QThread>

#include <benchmark/benchmark.h>
#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr double FrameMs = 8; // 125 frames a second
constexpr int Fingers = 5;

// Finger i at frame n: each slides, rises and presses on a path of its own.
TPadPosition FingerAt(int finger, long frame) {
    const double t = static_cast<double>(frame) * 0.01 + finger;
    return {0.1 + 0.18 * finger + 0.05 * std::sin(t), 0.5 + 0.3 * std::sin(1.3 * t),
            0.5 + 0.4 * std::sin(0.7 * t)};
}

void CountAllocations(benchmark::State& state, std::size_t before) {
    state.counters["allocs/frame"] = benchmark::Counter(
        static_cast<double>(ThreadAllocationCount() - before), benchmark::Counter::kAvgIterations);
}

void BM_OneFingerPath(benchmark::State& state) {
    TNullMidiOutService service;
    TLonePort port(service);
    port.SetSysexLatency(0);
    port.SetActive(true);
    TPadMapping mapping;
    mapping.X.Pitch = true;
    mapping.Y.Control = true;
    THeldNote xHeld, yHeld;
    long frame = 0;
    const std::size_t before = ThreadAllocationCount();
    for (auto _ : state) {
        SendPadMessages(peDrag, FingerAt(0, frame++), mapping, xHeld, yHeld, port);
    }
    CountAllocations(state, before);
    port.SetActive(false);
}
BENCHMARK(BM_OneFingerPath);

TMpeSettings Settings(int glide) {
    TMpeSettings settings;
    settings.Enabled = true;
    settings.Glide = glide;
    return settings;
}

void BM_FiveFingerVoices(benchmark::State& state) {
    TNullMidiOutService service;
    TLonePort port(service);
    port.SetSysexLatency(0);
    port.SetActive(true);
    TMpeVoices voices;
    voices.SetSettings(Settings(static_cast<int>(state.range(0))), {});
    std::array<TMpeTouch, Fingers> touches;
    long frame = 0;
    double now = 0;
    const std::size_t before = ThreadAllocationCount();
    for (auto _ : state) {
        for (int i = 0; i < Fingers; ++i) {
            const TPadPosition p = FingerAt(i, frame);
            touches[i] = {i, p.X, p.Y, p.Z, true, false};
        }
        voices.Frame(touches, now, port);
        ++frame;
        now += FrameMs;
    }
    CountAllocations(state, before);
    benchmark::DoNotOptimize(voices.Sounding());
    port.SetActive(false);
}
BENCHMARK(BM_FiveFingerVoices)->Arg(0)->Arg(60)->ArgName("glide");

void BM_FiveFingerTouchpadFrame(benchmark::State& state) {
    TNullMidiOutService service;
    TLonePort port(service);
    port.SetSysexLatency(0);
    port.SetActive(true);
    TMpeController controller(port, nullptr);
    double now = 0;
    controller.Clock = [&now] { return now; };
    controller.Apply(Settings(0), {});
    TTouchpadCalibration calibration;
    calibration.MapRect = {1000, 2000, 5000, 4000};
    calibration.ZHigh = 200;
    TTouchpadPacket packet;
    packet.ContactCount = Fingers;
    std::array<TMpeTouch, MpeMaxTouches> touches;
    long frame = 0;
    const std::size_t before = ThreadAllocationCount();
    for (auto _ : state) {
        for (int i = 0; i < Fingers; ++i) {
            const TPadPosition p = FingerAt(i, frame);
            packet.Contacts[i] = {i, static_cast<std::int32_t>(1000 + 4000 * p.X),
                                  static_cast<std::int32_t>(4000 - 2000 * p.Y),
                                  static_cast<std::int32_t>(100 * p.Z), TContactKind::ckFinger};
        }
        const std::size_t count = PacketTouches(packet, calibration, touches);
        controller.TouchpadFrame(std::span(touches).first(count));
        ++frame;
        now += FrameMs;
    }
    CountAllocations(state, before);
    port.SetActive(false);
}
BENCHMARK(BM_FiveFingerTouchpadFrame);

bool JackRunning = false;
std::string JackSkipReason = "the JACK server was not started";
constexpr int LatencyFrames = 1000;

// The Linux MIDI service, counting the messages it is given (to tell which arrival ends a frame).
class TCountingService : public IMidiOutService {
public:
    TLinuxMidiOutService Real;
    long Sent = 0;

    int DeviceCount() override { return Real.DeviceCount(); }
    std::optional<std::string> DeviceName(int id) override { return Real.DeviceName(id); }
    TMidiOutResult Open(TMidiOutHandle& handle, int id, TMidiOutNotify notify) override {
        return Real.Open(handle, id, std::move(notify));
    }
    TMidiOutResult SendShortMessage(TMidiOutHandle handle, std::uint32_t message) override {
        ++Sent;
        return Real.SendShortMessage(handle, message);
    }
    TMidiOutResult Reset(TMidiOutHandle handle) override { return Real.Reset(handle); }
    TMidiOutResult Close(TMidiOutHandle handle) override { return Real.Close(handle); }
    TMidiOutResult UnprepareHeader(TMidiOutHandle handle, TMidiOutHeader& header) override {
        return Real.UnprepareHeader(handle, header);
    }
};

// A JACK client that notes when each MIDI message reaches it (when its process callback runs, in
// microseconds of jack_get_time), in a table filled by that callback.
class TArrivals {
public:
    TArrivals() : FTimes(200000) {
        FClient = jack_client_open("halumo-mpe-receiver", JackNoStartServer, nullptr);
        if (FClient == nullptr)
            return;
        FPort = jack_port_register(FClient, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(FClient, &TArrivals::Process, this);
        jack_activate(FClient);
    }
    ~TArrivals() {
        if (FClient != nullptr)
            jack_client_close(FClient);
    }
    bool Connect(const char* source) {
        return FClient != nullptr && jack_connect(FClient, source, jack_port_name(FPort)) == 0;
    }
    jack_time_t Now() const { return jack_get_time(); }
    long Count() const { return FCount.load(std::memory_order_acquire); }
    jack_time_t At(long index) const { return FTimes[static_cast<std::size_t>(index)]; }

private:
    static int Process(jack_nframes_t frames, void* self) {
        auto* me = static_cast<TArrivals*>(self);
        void* buffer = jack_port_get_buffer(me->FPort, frames);
        const jack_nframes_t events = jack_midi_get_event_count(buffer);
        const jack_time_t cycle = jack_get_time();
        long count = me->FCount.load(std::memory_order_relaxed);
        for (jack_nframes_t i = 0; i < events && count < long(me->FTimes.size()); ++i)
            me->FTimes[static_cast<std::size_t>(count++)] = cycle;
        me->FCount.store(count, std::memory_order_release);
        return 0;
    }

    jack_client_t* FClient = nullptr;
    jack_port_t* FPort = nullptr;
    std::vector<jack_time_t> FTimes;
    std::atomic<long> FCount{0};
};

// The p50 and p99 of latencies (ms), as counters named prefix_p50 and prefix_p99.
void SetPercentiles(benchmark::State& state, const char* prefix, std::vector<double> latencies) {
    std::sort(latencies.begin(), latencies.end());
    state.counters[std::string(prefix) + "_p50"] = latencies[latencies.size() / 2];
    state.counters[std::string(prefix) + "_p99"] = latencies[latencies.size() * 99 / 100];
}

int OwnJackDevice(IMidiOutService& service) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        for (int id = 0; id < service.DeviceCount(); ++id) {
            if (service.DeviceName(id) == "JACK: Halumo:out")
                return id;
        }
        QThread::msleep(50);
    }
    return -1;
}

// Both paths on one service, port and receiver, in alternating blocks of 50 frames, so that
// the machine's load weighs on both alike: LatencyFrames frames of each at 125 a second.
void BM_FrameToJackLatency(benchmark::State& state) {
    if (!JackRunning) {
        state.SkipWithError(JackSkipReason.c_str());
        return;
    }
    TCountingService service;
    const int deviceId = OwnJackDevice(service);
    TArrivals arrivals;
    TLonePort port(service);
    port.SetSysexLatency(0);
    if (deviceId >= 0) {
        port.SetPortId(deviceId);
        port.SetActive(true);
    }
    if (deviceId < 0 || !arrivals.Connect("Halumo:out")) {
        state.SkipWithError("no Halumo:out port to receive from");
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    TPadMapping mapping;
    mapping.X.Pitch = true;
    mapping.Y.Control = true;
    THeldNote xHeld, yHeld;
    TMpeVoices voices;
    voices.SetSettings(Settings(0), {});
    std::array<TMpeTouch, Fingers> touches;
    constexpr int Block = 50;
    struct TFrame {
        bool Five;
        jack_time_t Start;
        long LastMessage;
    };
    std::vector<TFrame> frames;
    frames.reserve(2 * LatencyFrames);
    for (auto _ : state) {
        for (int frame = 0; frame < 2 * LatencyFrames; ++frame) {
            const bool five = frame / Block % 2 == 1;
            const long sentBefore = service.Sent;
            const jack_time_t start = arrivals.Now();
            if (five) {
                for (int i = 0; i < Fingers; ++i) {
                    const TPadPosition p = FingerAt(i, frame);
                    touches[i] = {i, p.X, p.Y, p.Z, true, false};
                }
                voices.Frame(touches, frame * FrameMs, port);
            } else {
                SendPadMessages(peDrag, FingerAt(0, frame), mapping, xHeld, yHeld, port);
            }
            if (service.Sent > sentBefore)
                frames.push_back({five, start, service.Sent - 1});
            std::this_thread::sleep_for(
                std::chrono::microseconds(static_cast<int>(FrameMs * 1000)));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    std::vector<double> one, many;
    for (const TFrame& frame : frames) {
        if (frame.LastMessage >= arrivals.Count()) {
            state.SkipWithError("messages were lost on the way to the receiver");
            return;
        }
        const double ms = (static_cast<double>(arrivals.At(frame.LastMessage)) -
                           static_cast<double>(frame.Start)) /
                          1000.0;
        (frame.Five ? many : one).push_back(ms);
    }
    SetPercentiles(state, "one", one);
    SetPercentiles(state, "five", many);
    state.counters["five_p99/one_p99"] =
        state.counters["five_p99"].value / state.counters["one_p99"].value;
    voices.EndAll(port, false);
    port.SetActive(false);
}
BENCHMARK(BM_FrameToJackLatency)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    TJackServer server("bench");
    server.Use();
    const std::string failure = server.Start();
    JackRunning = failure.empty();
    if (!JackRunning)
        JackSkipReason = "no JACK server (jackd -d dummy): " + failure;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
