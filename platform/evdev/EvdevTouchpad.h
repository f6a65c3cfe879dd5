#pragma once

#include "platform/evdev/LiveTouchpad.h"
#include "platform/evdev/TouchpadPacketQueue.h"
#include "platform/evdev/TouchpadSource.h"
#include "ports/TouchpadDevice.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// The touchpad through evdev: the first touchpad among /dev/input/event* (or the one the choice
// names, see TTouchpadDiscovery::SetChoice), read with libevdev on the UI thread; or, given a
// file, an evemu or libinput recording played at its recorded pace.
//
// Packets are delivered while the device is started; a replay also needs it acquired, and
// pauses while released. Each start plays the recording from its beginning.
//
// A device that fails while started (unplugged, a read error) stops its packets and calls the
// failure handler once with the text to show; Stop and Release then still succeed, Start and
// Acquire throw that text. Without a failure handler the text goes to the
// log. A lost touchpad is taken back when its node returns (the device directory is watched
// with inotify, no polling): from then on Start works again. One unplugged and plugged back
// while stopped is found gone and taken back by the next Start. When Open finds no
// touchpad it can read, one that comes or becomes readable later is opened and announced to the
// arrival handler. A large recording is read behind the window: Open fails saying so, the
// loading handler follows the reading, and the arrival handler tells its end.
//
// This class keeps the order of operations, the failure state and the packet queue; reading is
// its source's: TLiveTouchpad or TTouchpadReplay.
class TEvdevTouchpad : public QObject, public ITouchpadDevice {
public:
    explicit TEvdevTouchpad(QString replayFile = {}, QString choice = {});
    ~TEvdevTouchpad() override;

    TTouchpadCalibration Open() override;
    void Start() override;
    void Stop() override;
    void Acquire() override;
    void Release() override;
    void SetPacketHandler(std::function<void(const TTouchpadPacket&)> handler) override;
    void SetFailureHandler(std::function<void(const std::string& message)> handler) override;
    void SetArrivalHandler(std::function<void()> handler) override;
    void SetLoadingHandler(std::function<void(int percent)> handler) override;
    TSecondButtonKind SecondButtonKind() const override;

    // Where the live device is looked for; /dev/input and /sys/class/input unless a test says.
    void SetInputPaths(QString deviceDirectory, QString sysfsDirectory);

    bool Started() const { return FStarted; }
    bool Acquired() const { return FAcquired; }

private:
    void RequireOpen() const;
    void ThrowIfFailed() const;
    // Runs a source operation; a touchpad found gone is lost, and the error goes on.
    template <typename TOperation> void Guard(TOperation&& operation);
    // The device is gone or broken: no more packets, and wait for it to come back.
    void Lose(const std::string& text);
    // No more packets until the next Start: none queued, no reading, no playing.
    void StopDelivery();
    void Fail(const std::string& text);
    void Back();

    std::unique_ptr<ITouchpadSource> FSource;
    TLiveTouchpad* FLive = nullptr; // FSource when it is the live device
    std::function<void(const std::string&)> FFailureHandler;
    std::function<void()> FArrivalHandler;
    std::function<void(int)> FLoadingHandler;

    bool FOpen = false;
    bool FStarted = false;
    bool FAcquired = false;
    bool FFailed = false;
    std::string FFailure;

    TTouchpadPacketQueue FQueue;
};
