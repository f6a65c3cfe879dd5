#pragma once

#include "platform/evdev/InputRecording.h"
#include "platform/evdev/TouchpadDecoder.h"
#include "platform/evdev/TouchpadSource.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <cstdint>
#include <vector>

class QTimer;

// Plays a touchpad recording at its recorded pace on the UI thread: each frame is decoded into a
// packet and handed to the packet sink, from the event loop. It plays while started and
// acquired; each start plays from the beginning. An error met while playing goes to the failure
// sink; playing has stopped by then.
class TTouchpadReplay : public QObject, public ITouchpadSource {
public:
    explicit TTouchpadReplay(QString file, QObject* parent = nullptr);
    ~TTouchpadReplay() override;

    // Reads the recording. Throws ETouchpad naming the file and what is wrong with it.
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
    void PlayDueFrames();
    void PlayDueFramesGuarded();

    QString FFile;
    TTouchpadSourceSinks FSinks;
    TTouchpadLayout FLayout;
    TTouchpadDecoder FDecoder;
    bool FPlaying = false;

    // The frames end at FFrameEnds (the SYN_REPORT's index) and come FFrameGapsUs after the
    // frame before (clamped), the first at once.
    std::vector<TRecordedEvent> FEvents;
    std::vector<std::size_t> FFrameEnds;
    std::vector<std::int64_t> FFrameGapsUs;
    std::size_t FNextFrame = 0;
    std::int64_t FNextDueUs = 0; // on FClock
    QElapsedTimer FClock;
    QTimer* FTimer = nullptr;
};
