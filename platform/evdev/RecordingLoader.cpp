/*
 * Builds the script of events and frame gaps that a replay plays, either directly or on a worker
 * thread that reports to a Qt event loop. The worker changes the shared news under a mutex and
 * then writes to an eventfd; the notifier on it makes the loader's thread copy the news out and
 * call the handlers. The worker has to be over before the eventfd is closed.
 */
#include "platform/evdev/RecordingLoader.h"

#include "ports/TouchpadDevice.h"

#include <QSocketNotifier>

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <linux/input.h>

namespace {

// A pause longer than this in a recording is played as this long.
constexpr std::int64_t MaxReplayGapUs = 1000000;
// The clamped gap is stored in the 32-bit GapUs, so the limit has to fit there.
static_assert(MaxReplayGapUs <= INT32_MAX);
constexpr int Percent = 100;

} // namespace

std::optional<TReplayScript> ReadReplayScript(TRecordingFile& file, const std::string& name,
                                              const std::function<void(int)>& progress,
                                              std::stop_token stop) {
    TReplayScript script;
    std::size_t events = 0;
    std::int64_t lastReportUs = 0;
    const TRecordedEventSink sink = [&](const TRecordedEvent& event) {
        script.Events.push_back({event.Type, event.Code, event.Value});
        if (event.Type == EV_SYN && event.Code == SYN_REPORT) {
            // Reports at 5000000, 5008000 and 9000000 us give gaps of 0, 8000 and 1000000. A clock
            // that steps back gives a negative gap, which the clamp makes 0.
            const std::int64_t gap = script.Frames.empty() ? 0 : event.TimeUs - lastReportUs;
            script.Frames.push_back(
                {static_cast<std::uint32_t>(events),
                 static_cast<std::int32_t>(std::clamp<std::int64_t>(gap, 0, MaxReplayGapUs))});
            lastReportUs = event.TimeUs;
        }
        // Counted up only after the frame is stored, so End is the SYN_REPORT's own index: 2 when
        // two events come before it.
        ++events;
    };
    int shown = -1;
    const auto read = [&](std::uintmax_t bytes) {
        const int percent =
            file.Size() == 0 ? Percent : static_cast<int>(bytes * Percent / file.Size());
        // Blocks that leave the percentage as it was are not reported, so even a file of a
        // thousand blocks gives at most 101 reports.
        if (percent != shown && progress)
            progress(percent);
        shown = percent;
    };
    TInputRecording recording;
    // False means a stop only; a read that fails throws instead.
    if (!file.Read(recording, sink, read, stop))
        return std::nullopt;
    if (!IsTouchpad(recording.Device))
        throw ETouchpad(name + " is not a touchpad recording: it needs absolute X and Y axes and "
                               "BTN_TOOL_FINGER");
    if (events == 0)
        throw ETouchpad(name + " holds no events: nothing to play");
    if (script.Frames.empty())
        throw ETouchpad(name + " has no frames: none of its " + std::to_string(events) +
                        " events is a SYN_REPORT");
    script.Layout = TouchpadLayoutOf(recording.Device);
    if (const std::string problem = LayoutProblem(script.Layout); !problem.empty())
        throw ETouchpad(name + ": " + problem);
    return script;
}

TRecordingLoader::TRecordingLoader(TRecordingFile file, std::string name, QObject* parent)
    : QObject(parent), FFile(std::move(file)), FName(std::move(name)) {
    FWake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (FWake < 0)
        throw ETouchpad(std::string("Cannot read the touchpad recording behind the window: ") +
                        std::strerror(errno));
    FWakeNotifier = new QSocketNotifier(FWake, QSocketNotifier::Read, this);
    connect(FWakeNotifier, &QSocketNotifier::activated, this, [this] {
        // Reading sets the eventfd's count back to 0, or the notifier would keep firing. It comes
        // before TakeNews, so that news left in between raises the count again and is not missed.
        std::uint64_t count = 0;
        [[maybe_unused]] const auto read = ::read(FWake, &count, sizeof count);
        TakeNews();
    });
}

TRecordingLoader::~TRecordingLoader() {
    // The thread's own destructor would also stop and join, but only after this body had closed
    // FWake, which the thread still writes to. Without a Start there is nothing to join.
    FThread.request_stop();
    if (FThread.joinable())
        FThread.join();
    delete FWakeNotifier; // before its descriptor goes
    ::close(FWake);
}

void TRecordingLoader::Start() {
    FThread = std::jthread([this](std::stop_token stop) { Run(std::move(stop)); });
}

template <typename TNews> void TRecordingLoader::Tell(TNews&& news) {
    {
        const std::lock_guard lock(FMutex);
        news();
    }
    // Written after the change, so the thread it wakes finds the news in place. An eventfd takes
    // an 8-byte number and adds it to its count, so several writes may end in one wake.
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(FWake, &one, sizeof one);
}

void TRecordingLoader::Run(std::stop_token stop) {
    std::shared_ptr<TReplayScript> script;
    std::string error;
    // An exception that left the thread's function would end the program, so a failed read becomes
    // the error text.
    try {
        std::optional<TReplayScript> read = ReadReplayScript(
            FFile, FName, [this](int percent) { Tell([this, percent] { FPercent = percent; }); },
            stop);
        if (!read)
            return; // stopped: the loader is going
        script = std::make_shared<TReplayScript>(std::move(*read));
    } catch (const std::exception& e) {
        error = e.what();
    }
    // Set under one lock, so that the end is not seen without its outcome.
    Tell([&] {
        FEnded = true;
        FScript = std::move(script);
        FError = std::move(error);
    });
}

void TRecordingLoader::TakeNews() {
    int percent;
    bool ended;
    std::shared_ptr<TReplayScript> script;
    std::string error;
    {
        // The handlers run after the lock is released, so a slow one does not hold up the reading
        // thread.
        const std::lock_guard lock(FMutex);
        percent = FPercent;
        ended = FEnded;
        script = std::move(FScript);
        error = FError;
    }
    // Both start at -1, so an end that comes before the first percentage does not call OnProgress.
    if (percent > FToldPercent) {
        FToldPercent = percent;
        if (OnProgress)
            OnProgress(percent);
    }
    // FEnded stays true and the script has been moved out by now, so a later wake must not report
    // the end again.
    if (ended && !FToldEnd) {
        FToldEnd = true;
        if (OnDone)
            OnDone(std::move(script), error);
    }
}
