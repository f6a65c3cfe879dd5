// What one message costs on its way out: TMidiOutputPort::SendShortMessage to a service that does
// nothing and to the Linux MIDI service on a JACK server, beside RtMidi's own sendMessage on the
// same server as the floor. The JACK server runs on its dummy driver, started here under a name of
// its own; without jackd the JACK cases are skipped with the reason.

#include "AllocationCounter.h"
#include "fakes/NullMidiOutService.h"
#include "fixtures/LonePort.h"
#include "midi/MidiOutput.h"
#include "platform/linux/midi/LinuxMidiOutService.h"
#include "support/JackServer.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>
#include <rtmidi/RtMidi.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

// A pad event's typical messages, channel 1: Note on, Note off, Pitch wheel, Control change.
constexpr std::uint8_t Messages[4][3] = {
    {0x90, 60, 100}, {0x80, 60, 0}, {0xE0, 0x00, 0x40}, {0xB0, 1, 64}};

// RtMidi's JACK output queues messages in a ring buffer of 16 KiB that each process cycle (256
// frames at 48 kHz, 5.3 ms) empties. Timing pauses after each batch until it has drained, so that
// what is measured is the send and not the wait for the server.
constexpr int JackBatch = 512;
constexpr auto JackDrainPause = std::chrono::milliseconds(15);
constexpr int JackIterations = JackBatch * 128;

bool JackRunning = false;
std::string JackSkipReason = "the JACK server was not started";

int OwnJackDevice(IMidiOutService& service) {
    const int count = service.DeviceCount();
    for (int id = 0; id < count; ++id) {
        if (service.DeviceName(id) == "JACK: Halumo:out")
            return id;
    }
    return -1;
}

void CountAllocations(benchmark::State& state, std::size_t before) {
    state.counters["allocs/msg"] = benchmark::Counter(
        static_cast<double>(ThreadAllocationCount() - before), benchmark::Counter::kAvgIterations);
}

// Sends one message per iteration through send, pausing the clock after every JACK batch.
template <typename TSend> void SendLoop(benchmark::State& state, bool drainBatches, TSend send) {
    int i = 0;
    // The sending thread's own: the MIDI thread and JACK's threads run beside it.
    const std::size_t allocations = ThreadAllocationCount();
    for (auto _ : state) {
        if (drainBatches && i % JackBatch == JackBatch - 1) {
            state.PauseTiming();
            std::this_thread::sleep_for(JackDrainPause);
            state.ResumeTiming();
        }
        send(Messages[i & 3]);
        ++i;
    }
    CountAllocations(state, allocations);
}

void BM_PortToNullService(benchmark::State& state) {
    TNullMidiOutService service;
    TLonePort port(service);
    port.SetActive(true);
    SendLoop(state, false,
             [&](const std::uint8_t(&message)[3]) { port.SendShortMessage(message); });
    port.SetActive(false);
}

void BM_PortToJack(benchmark::State& state) {
    TLinuxMidiOutService service;
    const int deviceId = OwnJackDevice(service);
    if (deviceId < 0) {
        state.SkipWithError(JackSkipReason.c_str());
        return;
    }
    TLonePort port(service);
    port.SetPortId(deviceId);
    port.SetActive(true);
    SendLoop(state, true, [&](const std::uint8_t(&message)[3]) { port.SendShortMessage(message); });
    port.SetActive(false);
}

void BM_ServiceToJack(benchmark::State& state) {
    TLinuxMidiOutService service;
    const int deviceId = OwnJackDevice(service);
    TMidiOutHandle handle = 0;
    if (deviceId < 0 || service.Open(handle, deviceId, nullptr) != TMidiOutResult::mrOk) {
        state.SkipWithError(JackSkipReason.c_str());
        return;
    }
    SendLoop(state, true, [&](const std::uint8_t(&message)[3]) {
        service.SendShortMessage(handle, message[0] | (message[1] << 8) | (message[2] << 16));
    });
    service.Close(handle);
}

// The floor: RtMidi's own send on a JACK port of its own, with nothing of Halumo's in between.
void BM_RtMidiSendMessage(benchmark::State& state) {
    if (!JackRunning) {
        state.SkipWithError(JackSkipReason.c_str());
        return;
    }
    RtMidiOut out(RtMidi::UNIX_JACK, "HalumoBench");
    out.openVirtualPort("floor");
    SendLoop(state, true,
             [&](const std::uint8_t(&message)[3]) { out.sendMessage(message, sizeof message); });
    // RtMidi frees its ring buffer before stopping its client: let a cycle that still saw the
    // port finish first.
    out.closePort();
    std::this_thread::sleep_for(JackDrainPause);
}

} // namespace

BENCHMARK(BM_RtMidiSendMessage)->Iterations(JackIterations);
BENCHMARK(BM_ServiceToJack)->Iterations(JackIterations);
BENCHMARK(BM_PortToJack)->Iterations(JackIterations);
BENCHMARK(BM_PortToNullService);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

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
