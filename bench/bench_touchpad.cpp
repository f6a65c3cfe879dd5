// Decoding a recorded touchpad stream, beside walking the same parsed events without decoding,
// so the decoder's cost shows as a ratio to the cheapest possible pass over the events.
#include "platform/evdev/EvdevTouchpad.h"
#include "platform/evdev/EvemuRecording.h"
#include "platform/evdev/TouchpadDecoder.h"
#include "platform/evdev/TouchpadReplay.h"

#include <benchmark/benchmark.h>

#include <linux/input.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

constexpr const char* RecordingName = "synaptics-ps2-clickpad.evemu";

std::string RecordingPath() {
    const char* data = std::getenv("HALUMO_TOUCHPAD_DATA");
    const std::filesystem::path directory =
        data != nullptr ? std::filesystem::path(data)
                        : std::filesystem::path(__FILE__).parent_path() / "../tests/data/touchpad";
    return (directory / RecordingName).string();
}

const std::string& RecordingText() {
    static const std::string text = [] {
        std::ifstream file(RecordingPath(), std::ios::binary);
        std::ostringstream content;
        content << file.rdbuf();
        return content.str();
    }();
    return text;
}

const TInputRecording& Recording() {
    static const TInputRecording recording = ReadEvemuRecording(RecordingText(), RecordingName);
    return recording;
}

std::int64_t RecordingFrames() {
    static const std::int64_t frames = [] {
        std::int64_t count = 0;
        for (const TRecordedEvent& event : Recording().Events)
            count += event.Type == EV_SYN && event.Code == SYN_REPORT;
        return count;
    }();
    return frames;
}

void SetFrameRate(benchmark::State& state, std::int64_t frames) {
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

// The baseline: every event read once, frames counted, nothing decoded.
void BM_ReadEvents(benchmark::State& state) {
    const auto& events = Recording().Events;
    std::int64_t frames = 0;
    for (auto _ : state) {
        std::int64_t sum = 0;
        for (const TRecordedEvent& event : events) {
            sum += event.Value;
            frames += event.Type == EV_SYN && event.Code == SYN_REPORT;
        }
        benchmark::DoNotOptimize(sum);
    }
    SetFrameRate(state, frames);
}
BENCHMARK(BM_ReadEvents);

void BM_DecodeEvents(benchmark::State& state) {
    const TInputRecording& recording = Recording();
    TTouchpadDecoder decoder(TouchpadLayoutOf(recording.Device));
    std::int64_t frames = 0;
    for (auto _ : state) {
        decoder.Reset();
        for (const TRecordedEvent& event : recording.Events) {
            if (decoder.Feed(event.Type, event.Code, event.Value)) {
                // Its address, with the memory it points to: Google Benchmark 1.8 deprecated
                // the const reference that Packet() is.
                const TTouchpadPacket* packet = &decoder.Packet();
                benchmark::DoNotOptimize(packet);
                ++frames;
            }
        }
    }
    SetFrameRate(state, frames);
}
BENCHMARK(BM_DecodeEvents);

// Loading the recording, for scale: done once per replay, not per frame.
void BM_ParseRecording(benchmark::State& state) {
    const std::string& text = RecordingText();
    std::int64_t frames = 0;
    for (auto _ : state) {
        const TInputRecording recording = ReadEvemuRecording(text, RecordingName);
        benchmark::DoNotOptimize(recording.Events.data());
        frames += RecordingFrames();
    }
    SetFrameRate(state, frames);
}
BENCHMARK(BM_ParseRecording);

// Whether the run failed: Google Benchmark 1.8 renamed Run::error_occurred to skipped (a
// benchmark skipped with a message or an error).
template <typename TRun> bool RunFailed(const TRun& run) {
    if constexpr (requires { run.skipped; })
        return static_cast<bool>(run.skipped);
    else
        return run.error_occurred;
}

// Prints each benchmark's time per pass as a multiple of the baseline's, measured in this run.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // With repetitions the median stands for the benchmark; otherwise its one run.
        for (const Run& run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (!RunFailed(run) && (median || run.run_type == Run::RT_Iteration))
                FTimes[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        const auto baseline = FTimes.find("BM_ReadEvents");
        if (baseline == FTimes.end() || baseline->second <= 0)
            return;
        for (const auto& [name, time] : FTimes)
            if (name != baseline->first)
                std::printf("%s / BM_ReadEvents: %.1f\n", name.c_str(), time / baseline->second);
    }

private:
    std::map<std::string, double> FTimes;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    try {
        if (RecordingFrames() == 0)
            throw ETouchpad("no frames in " + RecordingPath());
    } catch (const ETouchpad& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
