// What a touchpad frame costs with several fingers: five fingers sliding and pressing at 125
// frames a second through the voices (and through the window's controller, which maps the
// contacts first), beside its floor from the same run, the one-finger path (a drag with the
// start-up settings: X pitch wheel, Y control change), both into a service that drops every
// message. Allocations per frame are counted on the calling thread at the malloc level (0 is
// the goal: the frame path holds fixed arrays only).
#include "AllocationCounter.h"
#include "app/MpeController.h"
#include "fakes/NullMidiOutService.h"
#include "midi/MidiOutput.h"
#include "midi/MpeVoices.h"
#include "midi/PadMapping.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>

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
    TMidiOutputPort port(service);
    port.SetSysexLatency(0);
    port.SetActive(true);
    TPadMapping mapping;
    mapping.X.Pitch = true;
    mapping.Y.Control = true;
    int xHeld = NoHeldNote, yHeld = NoHeldNote;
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
    TMidiOutputPort port(service);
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
    TMidiOutputPort port(service);
    port.SetSysexLatency(0);
    port.SetActive(true);
    TMpeController controller(port, nullptr);
    double now = 0;
    controller.Clock = [&now] { return now; };
    controller.Apply(Settings(0), {});
    TTouchpadCalibration calibration;
    calibration.MapRect = {1000, 2000, 5000, 4000};
    calibration.ZHigh = 200;
    std::array<TTouchContact, Fingers> contacts;
    long frame = 0;
    const std::size_t before = ThreadAllocationCount();
    for (auto _ : state) {
        for (int i = 0; i < Fingers; ++i) {
            const TPadPosition p = FingerAt(i, frame);
            contacts[i] = {i, static_cast<std::int32_t>(1000 + 4000 * p.X),
                           static_cast<std::int32_t>(4000 - 2000 * p.Y),
                           static_cast<std::int32_t>(100 * p.Z), TContactKind::ckFinger};
        }
        controller.TouchpadFrame(contacts, calibration);
        ++frame;
        now += FrameMs;
    }
    CountAllocations(state, before);
    port.SetActive(false);
}
BENCHMARK(BM_FiveFingerTouchpadFrame);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
