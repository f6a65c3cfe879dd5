#pragma once

#include "platform/TouchpadDevice.h"
#include "platform/evdev/TouchpadDecoder.h"
#include "platform/evdev/TouchpadDiscovery.h"
#include "platform/evdev/TouchpadReplay.h"

#include <QObject>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QFileSystemWatcher;
class QSocketNotifier;
struct libevdev;

// The touchpad through evdev: the first touchpad among /dev/input/event* (or the one the choice
// names, see TTouchpadDiscovery::SetChoice), read with libevdev on the UI thread; or, given a
// file, an evemu or libinput recording played at its recorded pace.
//
// Packets are delivered while the device is started; a replay also needs it acquired, and
// pauses while released. Each start plays the recording from its beginning.
//
// A device that fails while started (unplugged, a read error) stops its packets and calls the
// failure handler once with the text to show; DeviceStop and DeviceRelease then still succeed,
// DeviceStart and DeviceAcquire throw that text. Without a failure handler the text goes to the
// log. A lost touchpad is taken back when its node returns (the device directory is watched
// with inotify, no polling): from then on DeviceStart works again.
class TEvdevTouchpad : public QObject, public ITouchpadDevice {
public:
    explicit TEvdevTouchpad(QString replayFile = {}, QString choice = {});
    ~TEvdevTouchpad() override;

    void ApiOpen() override;
    void ApiStart() override;
    int ApiFindDevice(int first, int kind, int last) override;
    void DeviceSelect(int handle) override;
    std::int32_t DeviceReadProperty(int propertyId) override;
    void DeviceFetchPacket() override;
    void DeviceStart(int flags) override;
    void DeviceStop() override;
    void DeviceAcquire() override;
    void DeviceRelease() override;
    std::int32_t PacketValue(int id) override;
    std::span<const TTouchContact> PacketContacts() const override;
    void SetPacketHandler(std::function<void()> handler) override;
    void SetFailureHandler(std::function<void(const std::string& message)> handler) override;
    TSecondButtonKind SecondButtonKind() const override;

    // Where the live device is looked for; /dev/input and /sys/class/input unless a test says.
    void SetInputPaths(QString deviceDirectory, QString sysfsDirectory);

    bool Started() const { return FStarted; }
    bool Acquired() const { return FAcquired; }

private:
    static constexpr std::size_t RingSize = 64;
    static constexpr int DeviceHandle = 0;

    void OpenLive();
    void CloseLive();
    // The device is gone or broken: no more packets, and wait for it to come back.
    void Lose(const std::string& text);
    void WatchForReturn();
    void TakeBack();
    void OpenReplay();
    void RequireOpen() const;
    void RequireSelected() const;
    void ThrowIfFailed() const;

    // Feeds every event libevdev has; frames become packets only when deliver is set.
    int ReadLive(bool deliver); // 0, or a negative errno
    void ReadLiveGuarded();

    void Enqueue(const TTouchpadPacket& packet);
    // Runs the packet handler once per queued packet, unless it is already running further up.
    void Announce();
    void ClearQueue();
    // No more packets until the next DeviceStart: none queued, no reading, no playing.
    void StopDelivery();
    void Fail(const std::string& text);

    QString FReplayFile;
    QString FChoice;
    QString FName;
    QFileSystemWatcher* FWatcher = nullptr;
    TTouchpadDiscovery FDiscovery;
    std::function<void()> FPacketHandler;
    std::function<void(const std::string&)> FFailureHandler;

    bool FOpen = false;
    bool FSelected = false;
    bool FStarted = false;
    bool FAcquired = false;
    bool FFailed = false;
    std::string FFailure;
    TTouchpadLayout FLayout;

    // Live.
    TTouchpadDecoder FDecoder;
    int FFd = -1;
    libevdev* FDevice = nullptr;
    QSocketNotifier* FNotifier = nullptr;
    bool FSyncing = false; // reading libevdev's catch-up after SYN_DROPPED

    // Replay.
    std::unique_ptr<TTouchpadReplay> FReplay;

    // Packets not yet fetched, oldest at FRingHead; FOwedCalls handler calls still to make.
    std::array<TTouchpadPacket, RingSize> FRing{};
    std::size_t FRingHead = 0;
    std::size_t FRingCount = 0;
    std::size_t FOwedCalls = 0;
    bool FAnnouncing = false;
    TTouchpadPacket FCurrent;
};

// The calibration value of a property id, made from the layout: MapRect is X min..max and
// Y min..max (Y grows downwards, so the top edge is the minimum); ZLow..ZHigh put Z = 1 at the
// make's firm press (ZLowOf, ZHighOf); without a Z axis ZLow is 0 and ZHigh 2, which maps the
// reading 1 of a touch to Z = 1. The values no operation uses are 0. An empty, backwards or too
// wide range or an unknown id throws ETouchpad, so a calibration never divides by zero.
std::int32_t CalibrationValue(const TTouchpadLayout& layout, int propertyId);
