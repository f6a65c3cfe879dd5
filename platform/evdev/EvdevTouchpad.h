#pragma once

#include "platform/evdev/TouchpadDecoder.h"
#include "platform/TouchpadDevice.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <linux/input.h>

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QSocketNotifier;
class QTimer;
class TEvemuRecording;
struct libevdev;

// The capabilities that tell a touchpad from the other input devices.
struct TInputCapabilities {
    std::bitset<KEY_CNT> Keys;
    std::bitset<ABS_CNT> Axes;
    std::bitset<INPUT_PROP_CNT> Properties;
};

// Absolute X and Y and a finger tool; not a touchscreen (INPUT_PROP_DIRECT), not a pen tablet.
bool IsTouchpad(const TInputCapabilities& capabilities);
TInputCapabilities CapabilitiesOf(const TEvemuRecording& recording);
TTouchpadLayout LayoutOf(const TEvemuRecording& recording);
// Whether a sysfs capability mask ("1000000 0 7 0", hex words of 64 bits, most significant
// first, as in /sys/class/input/eventN/device/capabilities/key) has the bit; false if malformed.
bool SysfsMaskHasBit(std::string_view mask, unsigned bit);
// The calibration value of a property id, made from the declared ranges: MapRect is X min..max
// and Y min..max (Y grows downwards, so the top edge is the minimum), ZLow..ZHigh the pressure
// range, so that half the pressure range gives Z = 1; the pad's fingers rarely press more.
// Without a pressure axis ZLow is 0 and ZHigh 2, which maps the reading 1 of a touch to Z = 1.
// The values no operation uses are 0. An empty range (min == max) or an unknown id throws
// ETouchpad, so a calibration never divides by zero.
std::int32_t CalibrationValue(const TTouchpadLayout& layout, int propertyId);

// The touchpad through evdev: the first touchpad among /dev/input/event*, read with libevdev
// on the UI thread; or, given a file, an evemu recording played at its recorded pace.
//
// Packets are delivered while the device is started; a replay also needs it acquired, and
// pauses while released. Each start plays the recording from its beginning.
//
// A device that fails while started (unplugged, a read error) stops its packets and calls the
// failure handler once with the text to show; DeviceStop and DeviceRelease then still succeed,
// DeviceStart and DeviceAcquire throw that text. Without a failure handler the text goes to the
// log.
class TEvdevTouchpad : public QObject, public ITouchpadDevice {
public:
    explicit TEvdevTouchpad(QString replayFile = {});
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
    void SetPacketHandler(std::function<void()> handler) override;
    void SetFailureHandler(std::function<void(const std::string& message)> handler) override;

    // Where the live device is looked for; /dev/input and /sys/class/input unless a test says.
    void SetInputPaths(QString deviceDirectory, QString sysfsDirectory);

    bool Started() const { return FStarted; }
    bool Acquired() const { return FAcquired; }

private:
    static constexpr std::size_t RingSize = 64;
    static constexpr int DeviceHandle = 0;

    void OpenLive();
    void OpenReplay();
    void RequireOpen() const;
    void RequireSelected() const;
    void ThrowIfFailed() const;

    // Feeds every event libevdev has; frames become packets only when deliver is set.
    int ReadLive(bool deliver); // 0, or a negative errno
    void ReadLiveGuarded();
    void Rewind();
    void ResumeReplay();
    void PlayDueFrames();
    void PlayDueFramesGuarded();

    void Enqueue(const TTouchpadPacket& packet);
    // Runs the packet handler once per queued packet, unless it is already running further up.
    void Announce();
    void ClearQueue();
    // No more packets until the next DeviceStart: none queued, no reading, no playing.
    void StopDelivery();
    void Fail(const std::string& text);

    QString FReplayFile;
    QString FDeviceDirectory = QStringLiteral("/dev/input");
    QString FSysfsDirectory = QStringLiteral("/sys/class/input");
    std::function<void()> FPacketHandler;
    std::function<void(const std::string&)> FFailureHandler;

    bool FOpen = false;
    bool FSelected = false;
    bool FStarted = false;
    bool FAcquired = false;
    bool FFailed = false;
    std::string FFailure;
    TTouchpadLayout FLayout;
    TTouchpadDecoder FDecoder;

    // Live.
    int FFd = -1;
    libevdev* FDevice = nullptr;
    QSocketNotifier* FNotifier = nullptr;
    bool FSyncing = false; // reading libevdev's catch-up after SYN_DROPPED

    // Replay: the frames end at FFrameEnds (the SYN_REPORT's index) and come FFrameGapsUs
    // after the frame before (clamped), the first at once.
    std::unique_ptr<TEvemuRecording> FRecording;
    std::vector<std::size_t> FFrameEnds;
    std::vector<std::int64_t> FFrameGapsUs;
    std::size_t FNextFrame = 0;
    std::int64_t FNextDueUs = 0; // on FClock
    QElapsedTimer FClock;
    QTimer* FReplayTimer = nullptr;

    // Packets not yet fetched, oldest at FRingHead; FOwedCalls handler calls still to make.
    std::array<TTouchpadPacket, RingSize> FRing{};
    std::size_t FRingHead = 0;
    std::size_t FRingCount = 0;
    std::size_t FOwedCalls = 0;
    bool FAnnouncing = false;
    TTouchpadPacket FCurrent;
};
