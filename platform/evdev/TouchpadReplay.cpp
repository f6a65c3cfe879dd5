#include "platform/evdev/TouchpadReplay.h"

#include "platform/evdev/RecordingFile.h"

#include <QFile>
#include <QTimer>

#include <algorithm>

namespace {

// A pause longer than this in a recording is played as this long.
constexpr std::int64_t MaxReplayGapUs = 1000000;
constexpr std::int64_t MicrosecondsPerMillisecond = 1000;
constexpr std::int64_t NanosecondsPerMicrosecond = 1000;
// The longest the frames that are due are played in one go before the event loop runs again.
constexpr std::int64_t MaxSliceUs = 5000;

} // namespace

TTouchpadReplay::TTouchpadReplay(QString file, QObject* parent)
    : QObject(parent), FFile(std::move(file)) {}

TTouchpadReplay::~TTouchpadReplay() = default;

void TTouchpadReplay::Load() {
    const std::string file = FFile.toStdString();
    TInputRecording recording = ReadRecordingFile(QFile::encodeName(FFile).toStdString());
    if (!IsTouchpad(recording.Device))
        throw ETouchpad(file + " is not a touchpad recording: it needs absolute X and Y axes and "
                               "BTN_TOOL_FINGER");
    FFrameEnds.clear();
    FFrameGapsUs.clear();
    const std::vector<TRecordedEvent>& events = recording.Events;
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (events[i].Type != EV_SYN || events[i].Code != SYN_REPORT)
            continue;
        const std::int64_t gap =
            FFrameEnds.empty() ? 0 : events[i].TimeUs - events[FFrameEnds.back()].TimeUs;
        FFrameGapsUs.push_back(std::clamp<std::int64_t>(gap, 0, MaxReplayGapUs));
        FFrameEnds.push_back(i);
    }
    if (events.empty())
        throw ETouchpad(file + " holds no events: nothing to play");
    if (FFrameEnds.empty())
        throw ETouchpad(file + " has no frames: none of its " + std::to_string(events.size()) +
                        " events is a SYN_REPORT");
    const TTouchpadLayout layout = TouchpadLayoutOf(recording.Device);
    if (const std::string problem = LayoutProblem(layout); !problem.empty())
        throw ETouchpad(file + ": " + problem);
    FLayout = layout;
    FDecoder = TTouchpadDecoder(FLayout);
    FEvents = std::move(recording.Events);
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

void TTouchpadReplay::Resume() {
    FPlaying = true;
    FClock.start();
    FNextDueUs = FNextFrame < FFrameEnds.size() ? FFrameGapsUs[FNextFrame] : 0;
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
    while (FPlaying && FNextFrame < FFrameEnds.size() && FNextDueUs <= nowUs) {
        const std::size_t first = FNextFrame == 0 ? 0 : FFrameEnds[FNextFrame - 1] + 1;
        const std::size_t end = FFrameEnds[FNextFrame];
        ++FNextFrame;
        if (FNextFrame < FFrameEnds.size())
            FNextDueUs += FFrameGapsUs[FNextFrame];
        for (std::size_t i = first; i <= end; ++i)
            FDecoder.Feed(FEvents[i].Type, FEvents[i].Code, FEvents[i].Value);
        if (FSinks.Packet)
            FSinks.Packet(FDecoder.Packet());
        nowUs = FClock.nsecsElapsed() / NanosecondsPerMicrosecond;
        // Frames that share a timestamp (or come late) are all due at once: play them in
        // slices, going back to the event loop between, so keys and signals still act.
        if (nowUs - startUs >= MaxSliceUs)
            break;
    }
    if (FPlaying && FNextFrame < FFrameEnds.size()) {
        const std::int64_t waitUs = FNextDueUs - FClock.nsecsElapsed() / NanosecondsPerMicrosecond;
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
        Pause();
        if (FSinks.Failure)
            FSinks.Failure(failure);
    }
}
