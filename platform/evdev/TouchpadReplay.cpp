/*
 * Replays recorded touchpad events through a decoder, timed by a single-shot timer. Load gets the
 * script, directly or through a loader whose result LoadDone keeps for the next Load, and Adopt
 * installs it and makes the timer. Resume then arms the timer, and each timeout plays the frames
 * that are due and arms it again. A script must be adopted before Start or Acquire may resume
 * playing.
 */
#include "platform/evdev/TouchpadReplay.h"

#include <QFile>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {

constexpr std::int64_t MicrosecondsPerMillisecond = 1000;
constexpr std::int64_t NanosecondsPerMicrosecond = 1000;
// The longest the frames that are due are played in one go before the event loop runs again.
constexpr std::int64_t MaxSliceUs = 5000;
// A recording up to this size is read at once, in some 20 ms; a larger one behind the window.
constexpr std::uintmax_t ReadAtOnceBytes = 1u << 20;

} // namespace

TTouchpadReplay::TTouchpadReplay(QString file, QObject* parent)
    : QObject(parent), FFile(std::move(file)) {}

TTouchpadReplay::~TTouchpadReplay() {
    delete FLoader; // stops its thread before the sinks go
}

void TTouchpadReplay::Load() {
    const std::string file = FFile.toStdString();
    if (FLoader != nullptr)
        throw ETouchpad("Reading the touchpad recording " + file + "\u2026");
    // The outcome is handed out once: exchange empties it, so a Load after a reported error reads
    // the file afresh.
    if (FLoaded || !FLoadError.empty()) {
        const std::shared_ptr<TReplayScript> loaded = std::exchange(FLoaded, nullptr);
        if (!loaded)
            throw ETouchpad(std::exchange(FLoadError, {}));
        Adopt(std::move(*loaded));
        return;
    }
    TRecordingFile recording(QFile::encodeName(FFile).toStdString());
    if (recording.Size() <= ReadAtOnceBytes) {
        Adopt(*ReadReplayScript(recording, file));
        return;
    }
    FLoader = new TRecordingLoader(std::move(recording), file, this);
    FLoader->OnProgress = [this](int percent) {
        if (FSinks.Loading)
            FSinks.Loading(percent);
    };
    FLoader->OnDone = [this](std::shared_ptr<TReplayScript> script, const std::string& error) {
        LoadDone(std::move(script), error);
    };
    FLoader->Start();
    if (FSinks.Loading)
        FSinks.Loading(0);
    throw ETouchpad("Reading the touchpad recording " + file + "\u2026");
}

void TTouchpadReplay::LoadDone(std::shared_ptr<TReplayScript> script, const std::string& error) {
    // Deleted later because this runs inside the loader's own OnDone callback, which must return
    // first.
    FLoader->deleteLater(); // its thread has ended
    FLoader = nullptr;
    FLoaded = std::move(script);
    FLoadError = error;
    if (FSinks.Arrived)
        FSinks.Arrived();
}

void TTouchpadReplay::Adopt(TReplayScript script) {
    FScript = std::move(script);
    FLayout = FScript.Layout;
    FDecoder = TTouchpadDecoder(FLayout);
    FNextFrame = 0;
    if (FTimer == nullptr) {
        FTimer = new QTimer(this);
        FTimer->setSingleShot(true);
        FTimer->setTimerType(Qt::PreciseTimer);
        connect(FTimer, &QTimer::timeout, this, [this] { PlayDueFramesGuarded(); });
    }
}

void TTouchpadReplay::Start(bool acquired) {
    Rewind();
    if (acquired)
        Resume();
}

void TTouchpadReplay::Acquire(bool started) {
    if (started)
        Resume();
}

void TTouchpadReplay::Rewind() {
    FDecoder.Reset();
    FNextFrame = 0;
}

// The clock restarts at zero, so after a Pause the next frame waits its whole gap again, however
// much of it had passed.
void TTouchpadReplay::Resume() {
    FPlaying = true;
    FClock.start();
    FNextDueUs = FNextFrame < FScript.Frames.size() ? FScript.Frames[FNextFrame].GapUs : 0;
    // Rounds down, so the timer may fire early: a gap of 2500 us arms 2 ms, and PlayDueFrames then
    // waits for the rest.
    FTimer->start(static_cast<int>(FNextDueUs / MicrosecondsPerMillisecond));
}

void TTouchpadReplay::Pause() {
    FPlaying = false;
    if (FTimer != nullptr)
        FTimer->stop();
}

void TTouchpadReplay::PlayDueFrames() {
    const std::int64_t startUs = FClock.nsecsElapsed() / NanosecondsPerMicrosecond;
    std::int64_t nowUs = startUs;
    const std::deque<TReplayFrame>& frames = FScript.Frames;
    // FPlaying is tested again for each frame because the packet sink may call Pause.
    while (FPlaying && FNextFrame < frames.size() && FNextDueUs <= nowUs) {
        // End is the index of a frame's last event, inclusive, so a frame begins one past the End
        // before it.
        const std::size_t first = FNextFrame == 0 ? 0 : frames[FNextFrame - 1].End + 1;
        const std::size_t end = frames[FNextFrame].End;
        // Advanced before the sink runs, so that a Rewind made there is not overwritten.
        ++FNextFrame;
        if (FNextFrame < frames.size())
            FNextDueUs += frames[FNextFrame].GapUs;
        for (std::size_t i = first; i <= end; ++i) {
            const TReplayEvent& event = FScript.Events[i];
            FDecoder.Feed(event.Type, event.Code, event.Value);
        }
        if (FSinks.Packet)
            FSinks.Packet(FDecoder.Packet());
        nowUs = FClock.nsecsElapsed() / NanosecondsPerMicrosecond;
        // Frames that share a timestamp (or come late) are all due at once: play them in
        // slices, going back to the event loop between, so keys and signals still act.
        if (nowUs - startUs >= MaxSliceUs)
            break;
    }
    if (FPlaying && FNextFrame < frames.size()) {
        const std::int64_t waitUs = FNextDueUs - FClock.nsecsElapsed() / NanosecondsPerMicrosecond;
        // Rounds up so the timer does not aim short of the due time: 500 us left gives 1 ms, and
        // an overdue frame gives 0, which still returns to the event loop first.
        const std::int64_t waitMs =
            (std::max<std::int64_t>(waitUs, 0) + MicrosecondsPerMillisecond - 1) /
            MicrosecondsPerMillisecond;
        FTimer->start(static_cast<int>(waitMs));
    }
}

void TTouchpadReplay::PlayDueFramesGuarded() {
    // Runs from the event loop: nothing may escape.
    std::string failure;
    try {
        PlayDueFrames();
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (!failure.empty()) {
        // Stops before telling the sink, so a Resume made by the sink stays in force.
        Pause();
        if (FSinks.Failure)
            FSinks.Failure(failure);
    }
}
