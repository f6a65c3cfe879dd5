#pragma once

#include "platform/evdev/RecordingLoader.h"
#include "platform/evdev/TouchpadDecoder.h"
#include "platform/evdev/TouchpadSource.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <string>

class QTimer;

// Plays a touchpad recording at its recorded pace on the UI thread: each frame is decoded into a
// packet and handed to the packet sink, from the event loop. It plays while started and
// acquired; each start plays from the beginning. An error met while playing goes to the failure
// sink; playing has stopped by then.
//
// A recording larger than a few milliseconds' reading is read on a thread of its own
// (TRecordingLoader): Open tells the loading sink 0 % and throws, the loading sink follows the
// reading, and the arrival sink tells its end, after which Open takes the recording in or throws
// what is wrong with it.
class TTouchpadReplay : public QObject, public ITouchpadSource {
public:
    explicit TTouchpadReplay(QString file, QObject* parent = nullptr);
    ~TTouchpadReplay() override;

    // Reads the recording, or takes in the one read behind the window. Throws ETouchpad naming
    // the file and what is wrong with it, or saying that it is still being read.
    void Load();

    void SetSinks(TTouchpadSourceSinks sinks) override { FSinks = std::move(sinks); }
    void Open() override { Load(); }
    const TTouchpadLayout& Layout() const override { return FLayout; }
    void Start(bool acquired) override;
    void Stop() override { Pause(); }
    void Acquire(bool started) override;
    void Release(bool) override { Pause(); }

    // Back to the first frame, as before any was played.
    void Rewind();
    // Plays from the current frame on; the first one after its recorded gap.
    void Resume();
    // No more frames until the next Resume; safe inside the packet sink.
    void Pause();

private:
    void Adopt(TReplayScript script);
    void LoadDone(std::shared_ptr<TReplayScript> script, const std::string& error);
    void PlayDueFrames();
    void PlayDueFramesGuarded();

    QString FFile;
    TTouchpadSourceSinks FSinks;
    TTouchpadLayout FLayout;
    TTouchpadDecoder FDecoder;
    bool FPlaying = false;

    // While a recording is read behind the window; then what came of it, until Open takes it.
    TRecordingLoader* FLoader = nullptr;
    std::shared_ptr<TReplayScript> FLoaded;
    std::string FLoadError;

    TReplayScript FScript;
    std::size_t FNextFrame = 0;
    std::int64_t FNextDueUs = 0; // on FClock
    QElapsedTimer FClock;
    QTimer* FTimer = nullptr;
};
