#include "platform/evdev/EvdevTouchpad.h"

#include "platform/evdev/EvdevText.h"

#include <QFileSystemWatcher>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QtDebug>

#include <libevdev/libevdev.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace {

const char* const DisconnectedText = "The touchpad was disconnected";

std::string ErrorText(int error) {
    return std::strerror(error);
}

std::int32_t Bound(const TTouchpadAxisRange& axis, const char* name, bool maximum) {
    if (!axis.Present)
        throw ETouchpad(std::string("The touchpad has no ") + name + " axis");
    const std::string range =
        " range (" + std::to_string(axis.Minimum) + ".." + std::to_string(axis.Maximum) + ")";
    if (axis.Minimum == axis.Maximum)
        throw ETouchpad(std::string("The touchpad declares an empty ") + name + range);
    if (axis.Minimum > axis.Maximum)
        throw ETouchpad(std::string("The touchpad declares a backwards ") + name + range);
    if (std::int64_t{axis.Maximum} - axis.Minimum > INT32_MAX)
        throw ETouchpad(std::string("The touchpad declares too wide an ") + name + range);
    return maximum ? axis.Maximum : axis.Minimum;
}

bool InRect(int propertyId, int first) {
    return propertyId >= first && propertyId < first + 4;
}

} // namespace

TEvdevTouchpad::TEvdevTouchpad(QString replayFile, QString choice)
    : FReplayFile(std::move(replayFile)), FChoice(std::move(choice)) {
    FDiscovery.SetChoice(FChoice);
}

TEvdevTouchpad::~TEvdevTouchpad() {
    if (FNotifier != nullptr)
        FNotifier->setEnabled(false);
    if (FDevice != nullptr) {
        // Closing the fd would end the grab too; saying so keeps the intent visible.
        if (FAcquired)
            libevdev_grab(FDevice, LIBEVDEV_UNGRAB);
        libevdev_free(FDevice);
    }
    if (FFd >= 0)
        ::close(FFd);
}

void TEvdevTouchpad::ApiOpen() {
    if (FOpen)
        return;
    if (FReplayFile.isEmpty())
        OpenLive();
    else
        OpenReplay();
    FDecoder = TTouchpadDecoder(FLayout);
    FOpen = true;
}

void TEvdevTouchpad::OpenLive() {
    const TTouchpadDiscovery::TOpened opened = FDiscovery.Open();
    FFd = opened.Fd;
    FDevice = opened.Device;
    FLayout = opened.Layout;
    FName = opened.Name;
}

void TEvdevTouchpad::CloseLive() {
    if (FNotifier != nullptr) {
        FNotifier->setEnabled(false);
        FNotifier->deleteLater(); // it may be the sender of the signal running now
        FNotifier = nullptr;
    }
    if (FDevice != nullptr)
        libevdev_free(FDevice);
    FDevice = nullptr;
    if (FFd >= 0)
        ::close(FFd);
    FFd = -1;
    FSyncing = false;
}

void TEvdevTouchpad::Lose(const std::string& text) {
    FFailed = true;
    FFailure = text;
    StopDelivery();
    WatchForReturn();
}

void TEvdevTouchpad::WatchForReturn() {
    if (FReplay)
        return;
    // inotify on the device directory: no polling; a node that comes (or gets its permissions)
    // wakes us.
    if (FWatcher == nullptr) {
        FWatcher = new QFileSystemWatcher(this);
        connect(FWatcher, &QFileSystemWatcher::directoryChanged, this, [this] { TakeBack(); });
    }
    if (!FWatcher->directories().contains(FDiscovery.DeviceDirectory()))
        FWatcher->addPath(FDiscovery.DeviceDirectory());
}

void TEvdevTouchpad::TakeBack() {
    // Runs from the event loop: nothing may escape.
    if (!FFailed || FReplay)
        return;
    // The touchpad that went away, by its name, within the user's choice.
    TTouchpadDiscovery discovery = FDiscovery;
    discovery.SetExactName(FName);
    TTouchpadDiscovery::TOpened opened;
    try {
        opened = discovery.Open();
    } catch (const ETouchpad&) {
        return; // not back yet, or not readable yet: the next change tells
    } catch (const std::exception& error) {
        qWarning("The touchpad cannot be taken back: %s", error.what());
        return;
    }
    CloseLive();
    FFd = opened.Fd;
    FDevice = opened.Device;
    FLayout = opened.Layout;
    FDecoder = TTouchpadDecoder(FLayout);
    FFailed = false;
    FFailure.clear();
    FAcquired = false;
    if (FWatcher != nullptr)
        FWatcher->removePath(FDiscovery.DeviceDirectory());
    qInfo("The touchpad %s is back", qPrintable(opened.Name));
}

void TEvdevTouchpad::OpenReplay() {
    auto replay = std::make_unique<TTouchpadReplay>(FReplayFile);
    replay->Load();
    replay->SetPacketSink([this](const TTouchpadPacket& packet) {
        Enqueue(packet);
        Announce();
    });
    replay->SetFailureSink([this](const std::string& text) { Fail(text); });
    FLayout = replay->Layout();
    FReplay = std::move(replay);
}

void TEvdevTouchpad::ApiStart() {
    RequireOpen();
}

int TEvdevTouchpad::ApiFindDevice(int, int, int) {
    // There is one device: the touchpad that ApiOpen found.
    RequireOpen();
    return DeviceHandle;
}

void TEvdevTouchpad::DeviceSelect(int handle) {
    RequireOpen();
    if (handle != DeviceHandle)
        throw ETouchpad("No touchpad has the handle " + std::to_string(handle));
    FSelected = true;
}

std::int32_t TEvdevTouchpad::DeviceReadProperty(int propertyId) {
    RequireSelected();
    return CalibrationValue(FLayout, propertyId);
}

void TEvdevTouchpad::DeviceFetchPacket() {
    if (FRingCount == 0)
        return;
    FCurrent = FRing[FRingHead];
    FRingHead = (FRingHead + 1) % RingSize;
    --FRingCount;
}

void TEvdevTouchpad::DeviceStart(int) {
    RequireSelected();
    ThrowIfFailed();
    if (FStarted)
        return;
    ClearQueue();
    if (FReplay) {
        FStarted = true;
        FReplay->Rewind();
        if (FAcquired)
            FReplay->Resume();
        return;
    }
    // What came while stopped is stale: bring the state up to date without packets, and let
    // the first frame start a new touch.
    const int rc = ReadLive(false);
    if (rc == -ENODEV) {
        Lose(DisconnectedText);
        throw ETouchpad(DisconnectedText);
    }
    if (rc < 0)
        throw ETouchpad("The touchpad cannot be read: " + ErrorText(-rc));
    FDecoder.Feed(EV_SYN, SYN_DROPPED, 0);
    if (FNotifier == nullptr) {
        FNotifier = new QSocketNotifier(FFd, QSocketNotifier::Read, this);
        connect(FNotifier, &QSocketNotifier::activated, this, [this] { ReadLiveGuarded(); });
    }
    FStarted = true;
    FNotifier->setEnabled(true);
}

void TEvdevTouchpad::StopDelivery() {
    FStarted = false;
    ClearQueue();
    if (FNotifier != nullptr)
        FNotifier->setEnabled(false);
    if (FReplay)
        FReplay->Pause();
}

void TEvdevTouchpad::DeviceStop() {
    RequireSelected();
    StopDelivery();
}

void TEvdevTouchpad::DeviceAcquire() {
    RequireSelected();
    ThrowIfFailed();
    if (FAcquired)
        return;
    if (FReplay) {
        FAcquired = true;
        if (FStarted)
            FReplay->Resume();
        return;
    }
    const int rc = libevdev_grab(FDevice, LIBEVDEV_GRAB);
    if (rc == -EBUSY)
        throw ETouchpad("The touchpad is taken by another program and cannot be acquired");
    if (rc == -ENODEV) {
        Lose(DisconnectedText);
        throw ETouchpad(DisconnectedText);
    }
    if (rc < 0)
        throw ETouchpad("The touchpad cannot be acquired: " + ErrorText(-rc));
    FAcquired = true;
}

void TEvdevTouchpad::DeviceRelease() {
    RequireSelected();
    if (!FAcquired)
        return;
    if (FReplay) {
        FAcquired = false;
        FReplay->Pause();
        return;
    }
    // A device that is gone holds no grab any more.
    const int rc = libevdev_grab(FDevice, LIBEVDEV_UNGRAB);
    if (rc < 0 && rc != -ENODEV && !FFailed)
        throw ETouchpad("The touchpad cannot be released: " + ErrorText(-rc));
    FAcquired = false;
}

std::int32_t TEvdevTouchpad::PacketValue(int id) {
    return PacketValueOf(FCurrent, id);
}

std::span<const TTouchContact> TEvdevTouchpad::PacketContacts() const {
    return {FCurrent.Contacts.data(), static_cast<std::size_t>(FCurrent.ContactCount)};
}

void TEvdevTouchpad::SetPacketHandler(std::function<void()> handler) {
    FPacketHandler = std::move(handler);
}

void TEvdevTouchpad::SetFailureHandler(std::function<void(const std::string&)> handler) {
    FFailureHandler = std::move(handler);
}

TSecondButtonKind TEvdevTouchpad::SecondButtonKind() const {
    if (!FLayout.SoftButtons)
        return TSecondButtonKind::sbButton;
    return FLayout.ClickByFingerCount ? TSecondButtonKind::sbTwoFingerClick
                                      : TSecondButtonKind::sbBottomRightClick;
}

void TEvdevTouchpad::SetInputPaths(QString deviceDirectory, QString sysfsDirectory) {
    FDiscovery.SetInputPaths(std::move(deviceDirectory), std::move(sysfsDirectory));
}

void TEvdevTouchpad::RequireOpen() const {
    if (!FOpen)
        throw ETouchpad("The touchpad is not open");
}

void TEvdevTouchpad::RequireSelected() const {
    RequireOpen();
    if (!FSelected)
        throw ETouchpad("No touchpad is selected");
}

void TEvdevTouchpad::ThrowIfFailed() const {
    if (FFailed)
        throw ETouchpad(FFailure);
}

int TEvdevTouchpad::ReadLive(bool deliver) {
    input_event event{};
    for (;;) {
        if (deliver && (!FStarted || FFailed))
            return 0;
        const unsigned flags = FSyncing ? LIBEVDEV_READ_FLAG_SYNC : LIBEVDEV_READ_FLAG_NORMAL;
        const int rc = libevdev_next_event(FDevice, flags, &event);
        if (rc == -EAGAIN) {
            if (!FSyncing)
                return 0;
            FSyncing = false; // caught up; back to the live stream
            continue;
        }
        if (rc < 0)
            return rc;
        if (rc == LIBEVDEV_READ_STATUS_SYNC && !FSyncing) {
            // SYN_DROPPED: libevdev now hands out the changes that bring us up to date.
            FSyncing = true;
            FDecoder.Feed(EV_SYN, SYN_DROPPED, 0);
            continue;
        }
        if (FDecoder.Feed(event.type, event.code, event.value) && deliver) {
            Enqueue(FDecoder.Packet());
            Announce();
        }
    }
}

void TEvdevTouchpad::ReadLiveGuarded() {
    // Runs from the event loop: nothing may escape.
    std::string failure;
    try {
        const int rc = ReadLive(true);
        if (rc == -ENODEV)
            failure = DisconnectedText;
        else if (rc < 0)
            failure = "The touchpad cannot be read: " + ErrorText(-rc);
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (!failure.empty())
        Fail(failure);
}

void TEvdevTouchpad::Enqueue(const TTouchpadPacket& packet) {
    if (FRingCount == RingSize) {
        // Nobody fetched for a whole ring: the oldest packet is the least useful.
        FRingHead = (FRingHead + 1) % RingSize;
        --FRingCount;
    }
    FRing[(FRingHead + FRingCount) % RingSize] = packet;
    ++FRingCount;
    FOwedCalls = std::min(FOwedCalls + 1, RingSize);
}

void TEvdevTouchpad::Announce() {
    // A handler that runs a nested event loop (an error box) may let more packets in; they
    // are queued and delivered here in order after it returns, never inside it.
    if (FAnnouncing)
        return;
    FAnnouncing = true;
    const auto done = qScopeGuard([this] { FAnnouncing = false; });
    while (FOwedCalls > 0 && FStarted && !FFailed) {
        --FOwedCalls;
        if (FPacketHandler)
            FPacketHandler();
    }
}

void TEvdevTouchpad::ClearQueue() {
    FRingHead = 0;
    FRingCount = 0;
    FOwedCalls = 0;
}

void TEvdevTouchpad::Fail(const std::string& text) {
    if (FFailed)
        return;
    Lose(text);
    if (FFailureHandler)
        FFailureHandler(text);
    else
        qWarning("%s", text.c_str());
}

std::int32_t CalibrationValue(const TTouchpadLayout& layout, int propertyId) {
    using namespace TouchpadProperty;
    switch (propertyId) {
    case MapRect:
        return Bound(layout.X, "X", false);
    case MapRect + 2:
        return Bound(layout.X, "X", true);
    case MapRect + 3:
        return Bound(layout.Y, "Y", false);
    case MapRect + 1:
        return Bound(layout.Y, "Y", true);
    case ZLow:
    case ZHigh:
        if (layout.PressureSource != TPressureSource::psNone && layout.Pressure.Present)
            Bound(layout.Pressure, "pressure", false);
        return propertyId == ZLow ? ZLowOf(layout) : ZHighOf(layout);
    default:
        break;
    }
    if (propertyId == Value113 || propertyId == Value114 || InRect(propertyId, Rect115) ||
        InRect(propertyId, Rect119) || InRect(propertyId, Rect123))
        return 0;
    throw ETouchpad("Unknown touchpad property " + HexText(static_cast<unsigned>(propertyId)));
}
