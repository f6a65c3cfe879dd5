// What one message costs on its way out: TMidiOutputPort::SendShortMessage to a service that does
// nothing and to the RtMidi service on a JACK server, beside RtMidi's own sendMessage on the same
// server as the floor. The JACK server runs on its dummy driver, started here under a name of its
// own; without jackd the JACK cases are skipped with the reason.

#include "AllocationCounter.h"
#include "midi/MidiOutput.h"
#include "platform/linux/RtMidiOutService.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>
#include <rtmidi/RtMidi.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

extern char** environ;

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

class TNullMidiOutService : public IMidiOutService {
public:
    int DeviceCount() override { return 1; }
    int DeviceName(int, char (&name)[MidiDeviceNameLength]) override {
        std::strncpy(name, "Null", MidiDeviceNameLength);
        return MidiOutNoError;
    }
    int Open(TMidiOutHandle& handle, int, TMidiOutCallback callback,
             std::uint32_t instance) override {
        handle = 1;
        callback(handle, MomOpen, instance, 0, 0);
        return MidiOutNoError;
    }
    int SendShortMessage(TMidiOutHandle, std::uint32_t message) override {
        benchmark::DoNotOptimize(message);
        return MidiOutNoError;
    }
    int Reset(TMidiOutHandle) override { return MidiOutNoError; }
    int Close(TMidiOutHandle) override { return MidiOutNoError; }
    int UnprepareHeader(TMidiOutHandle, TMidiOutHeader*, std::uint32_t) override {
        return MidiOutNoError;
    }
};

int OwnJackDevice(IMidiOutService& service) {
    const int count = service.DeviceCount();
    for (int id = 0; id < count; ++id) {
        char name[MidiDeviceNameLength] = {};
        if (service.DeviceName(id, name) == MidiOutNoError &&
            std::string(name, strnlen(name, MidiDeviceNameLength)) == "JACK: Halumo:out")
            return id;
    }
    return -1;
}

// jackd on the dummy driver, for the length of the run.
class TJackServer {
public:
    ~TJackServer() { Stop(); }

    // The reason why no server is there, or "" once one takes clients.
    std::string Start(const std::string& name) {
        const char* arguments[] = {"jackd", "-n",    name.c_str(), "-r",  "-d",   "dummy",
                                   "-r",    "48000", "-p",         "256", nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        const int result = posix_spawnp(&FPid, "jackd", &actions, nullptr,
                                        const_cast<char* const*>(arguments), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (result != 0) {
            FPid = 0;
            return std::string("jackd could not be run: ") + std::strerror(result);
        }
        TRtMidiOutService probe;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            if (OwnJackDevice(probe) >= 0)
                return {};
            int status = 0;
            if (waitpid(FPid, &status, WNOHANG) == FPid) {
                FPid = 0;
                return "jackd exited at start";
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        Stop();
        return "jackd did not take clients within 10 s";
    }

    void Stop() {
        if (FPid == 0)
            return;
        kill(FPid, SIGTERM);
        for (int i = 0; i < 100; ++i) {
            if (waitpid(FPid, nullptr, WNOHANG) == FPid) {
                FPid = 0;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        kill(FPid, SIGKILL);
        waitpid(FPid, nullptr, 0);
        FPid = 0;
    }

private:
    pid_t FPid = 0;
};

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
    TMidiOutputPort port(service);
    port.SetSysexLatency(0);
    port.SetActive(true);
    SendLoop(state, false,
             [&](const std::uint8_t(&message)[3]) { port.SendShortMessage(message); });
    port.SetActive(false);
}

void BM_PortToJack(benchmark::State& state) {
    TRtMidiOutService service;
    const int deviceId = OwnJackDevice(service);
    if (deviceId < 0) {
        state.SkipWithError(JackSkipReason.c_str());
        return;
    }
    TMidiOutputPort port(service);
    port.SetSysexLatency(0);
    port.SetPortId(deviceId);
    port.SetActive(true);
    SendLoop(state, true, [&](const std::uint8_t(&message)[3]) { port.SendShortMessage(message); });
    port.SetActive(false);
}

void BM_ServiceToJack(benchmark::State& state) {
    TRtMidiOutService service;
    const int deviceId = OwnJackDevice(service);
    TMidiOutHandle handle = 0;
    if (deviceId < 0 || service.Open(handle, deviceId, nullptr, 0) != MidiOutNoError) {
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

    const std::string serverName = "halumo-bench"; // fixed: JACK's table of names is small
    setenv("JACK_DEFAULT_SERVER", serverName.c_str(), 1);
    setenv("JACK_NO_START_SERVER", "1", 1);
    TJackServer server;
    const std::string failure = server.Start(serverName);
    JackRunning = failure.empty();
    if (!JackRunning)
        JackSkipReason = "no JACK server (jackd -d dummy): " + failure;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
