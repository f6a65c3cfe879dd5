#pragma once

#include "platform/evdev/RecordingFile.h"
#include "platform/evdev/TouchpadLayout.h"

#include <QObject>

class QSocketNotifier;

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

// One event as a replay feeds it to the decoder: the recorded time has become its frame's gap.
struct TReplayEvent {
    std::uint16_t Type = 0;
    std::uint16_t Code = 0;
    std::int32_t Value = 0;
};

// One frame of a replay: its events end at End (the SYN_REPORT's index in the events), and it
// comes GapUs after the frame before (clamped to a second), the first at once. 32 bits each: a
// file of at most 256 MiB holds fewer than 20 million events (an event line has 14 bytes or more).
struct TReplayFrame {
    std::uint32_t End = 0;
    std::int32_t GapUs = 0;
};

// A touchpad recording as a replay plays it. Deques, so that millions of events grow without
// ever being copied (a vector holds its old and new storage at once while it grows).
struct TReplayScript {
    TTouchpadLayout Layout;
    std::deque<TReplayEvent> Events;
    std::deque<TReplayFrame> Frames;
};

// Reads a touchpad's recording into the script a replay plays. progress gets the percentage of
// the file read (0..100) each time it grows; once stop is requested the read ends within a block
// and nothing is returned. Throws ETouchpad naming the file (name, as the user gave it) and, for
// a line that cannot be read, the line.
std::optional<TReplayScript> ReadReplayScript(TRecordingFile& file, const std::string& name,
                                              const std::function<void(int)>& progress = {},
                                              std::stop_token stop = {});

// Reads a recording on a thread of its own, so that the window never waits for a large one.
// The reading thread leaves its news (the percentage, the outcome) under a lock and wakes the
// loader's thread (the UI thread) through an eventfd, where the handlers run from the event loop,
// one report for what came since the last; nothing else passes between the threads. Destroying the
// loader stops the reading within a block and waits only for that.
class TRecordingLoader : public QObject {
public:
    TRecordingLoader(TRecordingFile file, std::string name, QObject* parent = nullptr);
    ~TRecordingLoader() override;

    // The percentage read so far, rising, while reading.
    std::function<void(int percent)> OnProgress;
    // Once, at the end: the script, or (no script) the error text.
    std::function<void(std::shared_ptr<TReplayScript> script, const std::string& error)> OnDone;

    // Starts reading; the handlers are set by then.
    void Start();

private:
    void Run(std::stop_token stop);
    // On the reading thread: leaves the news and wakes the loader's thread.
    template <typename TNews> void Tell(TNews&& news);
    // On the loader's thread: what came since the last time, to the handlers.
    void TakeNews();

    TRecordingFile FFile; // the reading thread's while it runs
    std::string FName;

    int FWake = -1;    // eventfd: the reading thread writes, the loader's thread reads
    std::mutex FMutex; // guards the news
    int FPercent = -1;
    bool FEnded = false;
    std::shared_ptr<TReplayScript> FScript;
    std::string FError;

    QSocketNotifier* FWakeNotifier = nullptr;
    int FToldPercent = -1; // the loader's thread
    bool FToldEnd = false;

    std::jthread FThread; // last: stopped and joined before the rest goes
};
