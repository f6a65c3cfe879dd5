#include "platform/evdev/EvdevTouchpad.h"

#include "platform/evdev/EvemuRecording.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QTimer>
#include <QtDebug>

#include <libevdev/libevdev.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string>

namespace {

// A pause longer than this in a recording is played as this long.
constexpr std::int64_t MaxReplayGapUs = 1000000;
constexpr std::int64_t MicrosecondsPerMillisecond = 1000;
constexpr unsigned SysfsWordBits = 64;
constexpr std::size_t MaxSysfsWords = 32;

const char* const NoTouchpadText = "No touchpad found";
const char* const PermissionText =
    "The touchpad cannot be read: add your user to the 'input' group "
    "(sudo adduser $USER input) and log in again";
const char* const DisconnectedText = "The touchpad was disconnected";

std::string ErrorText(int error) {
    return std::strerror(error);
}

std::string HexText(unsigned value) {
    char text[16] = {};
    const auto result = std::to_chars(text, text + sizeof text, value, 16);
    return "0x" + std::string(text, result.ptr);
}

std::int32_t Bound(const TTouchpadAxisRange& axis, const char* name, bool maximum) {
    if (!axis.Present)
        throw ETouchpad(std::string("The touchpad has no ") + name + " axis");
    if (axis.Minimum == axis.Maximum)
        throw ETouchpad(std::string("The touchpad declares an empty ") + name + " range (" +
                        std::to_string(axis.Minimum) + ".." + std::to_string(axis.Maximum) + ")");
    return maximum ? axis.Maximum : axis.Minimum;
}

bool InRect(int propertyId, int first) {
    return propertyId >= first && propertyId < first + 4;
}

TTouchpadAxisRange Range(const libevdev* device, unsigned code) {
    const input_absinfo* info = libevdev_get_abs_info(device, code);
    if (info == nullptr)
        return {};
    return {true, info->minimum, info->maximum};
}

TInputCapabilities CapabilitiesOf(const libevdev* device) {
    TInputCapabilities capabilities;
    for (unsigned code = 0; code < KEY_CNT; ++code)
        capabilities.Keys[code] = libevdev_has_event_code(device, EV_KEY, code) != 0;
    for (unsigned code = 0; code < ABS_CNT; ++code)
        capabilities.Axes[code] = libevdev_has_event_code(device, EV_ABS, code) != 0;
    for (unsigned property = 0; property < INPUT_PROP_CNT; ++property)
        capabilities.Properties[property] = libevdev_has_property(device, property) != 0;
    return capabilities;
}

QByteArray ReadSmallFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(4096);
}

// The bits IsTouchpad looks at, from sysfs, so that no other device node is ever opened.
TInputCapabilities SysfsCapabilities(const QString& deviceDirectory) {
    const QByteArray keys = ReadSmallFile(deviceDirectory + "/capabilities/key");
    const QByteArray axes = ReadSmallFile(deviceDirectory + "/capabilities/abs");
    const QByteArray properties = ReadSmallFile(deviceDirectory + "/properties");
    const auto view = [](const QByteArray& bytes) {
        return std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    };
    TInputCapabilities capabilities;
    for (const unsigned code : {BTN_TOOL_FINGER, BTN_TOOL_PEN, BTN_STYLUS})
        capabilities.Keys[code] = SysfsMaskHasBit(view(keys), code);
    for (const unsigned code : {ABS_X, ABS_Y})
        capabilities.Axes[code] = SysfsMaskHasBit(view(axes), code);
    capabilities.Properties[INPUT_PROP_DIRECT] =
        SysfsMaskHasBit(view(properties), INPUT_PROP_DIRECT);
    return capabilities;
}

// event0, event1, ... event10 in number order.
QStringList EventNodes(const QString& directory) {
    QStringList names = QDir(directory).entryList(
        {QStringLiteral("event*")}, QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    names.erase(std::remove_if(names.begin(), names.end(),
                               [](const QString& name) {
                                   bool number = false;
                                   name.mid(5).toUInt(&number);
                                   return !number;
                               }),
                names.end());
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return a.mid(5).toUInt() < b.mid(5).toUInt();
    });
    return names;
}

} // namespace

bool IsTouchpad(const TInputCapabilities& capabilities) {
    return capabilities.Axes[ABS_X] && capabilities.Axes[ABS_Y] &&
           capabilities.Keys[BTN_TOOL_FINGER] && !capabilities.Keys[BTN_TOOL_PEN] &&
           !capabilities.Keys[BTN_STYLUS] && !capabilities.Properties[INPUT_PROP_DIRECT];
}

TInputCapabilities CapabilitiesOf(const TEvemuRecording& recording) {
    TInputCapabilities capabilities;
    for (unsigned code = 0; code < KEY_CNT; ++code)
        capabilities.Keys[code] = recording.HasKey(code);
    for (unsigned code = 0; code < ABS_CNT; ++code)
        capabilities.Axes[code] = recording.HasAbs(code);
    for (unsigned property = 0; property < INPUT_PROP_CNT; ++property)
        capabilities.Properties[property] = recording.HasProperty(property);
    return capabilities;
}

TTouchpadLayout LayoutOf(const TEvemuRecording& recording) {
    const auto range = [&recording](unsigned code) {
        const TEvemuAbsInfo& info = recording.Abs(code);
        return TTouchpadAxisRange{recording.HasAbs(code), info.Minimum, info.Maximum};
    };
    return {range(ABS_X), range(ABS_Y), range(ABS_PRESSURE)};
}

bool SysfsMaskHasBit(std::string_view mask, unsigned bit) {
    std::uint64_t words[MaxSysfsWords] = {};
    std::size_t count = 0;
    std::size_t pos = 0;
    while (pos < mask.size()) {
        while (pos < mask.size() && (mask[pos] == ' ' || mask[pos] == '\n'))
            ++pos;
        const std::size_t start = pos;
        while (pos < mask.size() && mask[pos] != ' ' && mask[pos] != '\n')
            ++pos;
        if (pos == start)
            break;
        if (count == MaxSysfsWords)
            return false;
        const char* end = mask.data() + pos;
        const auto result = std::from_chars(mask.data() + start, end, words[count], 16);
        if (result.ec != std::errc() || result.ptr != end)
            return false;
        ++count;
    }
    const std::size_t word = bit / SysfsWordBits;
    if (word >= count)
        return false;
    return ((words[count - 1 - word] >> (bit % SysfsWordBits)) & 1u) != 0;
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
        return layout.Pressure.Present ? Bound(layout.Pressure, "pressure", false) : 0;
    case ZHigh:
        return layout.Pressure.Present ? Bound(layout.Pressure, "pressure", true) : 2;
    default:
        break;
    }
    if (propertyId == Value113 || propertyId == Value114 || InRect(propertyId, Rect115) ||
        InRect(propertyId, Rect119) || InRect(propertyId, Rect123))
        return 0;
    throw ETouchpad("Unknown touchpad property " + HexText(static_cast<unsigned>(propertyId)));
}

TEvdevTouchpad::TEvdevTouchpad(QString replayFile) : FReplayFile(std::move(replayFile)) {}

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
    const QStringList nodes = EventNodes(FDeviceDirectory);
    const bool useSysfs = QDir(FSysfsDirectory).exists();
    int touchpads = 0;
    int denied = 0;
    int lastError = 0;
    for (const QString& node : nodes) {
        const QString sysfsDevice = FSysfsDirectory + "/" + node + "/device";
        if (useSysfs && QDir(sysfsDevice).exists()) {
            if (!IsTouchpad(SysfsCapabilities(sysfsDevice)))
                continue;
            ++touchpads;
        }
        const QByteArray path = QFile::encodeName(FDeviceDirectory + "/" + node);
        const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            if (errno == EACCES || errno == EPERM)
                ++denied;
            else
                lastError = errno;
            continue;
        }
        libevdev* device = nullptr;
        const int rc = libevdev_new_from_fd(fd, &device);
        if (rc < 0) {
            ::close(fd);
            lastError = -rc;
            continue;
        }
        if (!IsTouchpad(CapabilitiesOf(device))) {
            libevdev_free(device);
            ::close(fd);
            continue;
        }
        FFd = fd;
        FDevice = device;
        FLayout = {Range(device, ABS_X), Range(device, ABS_Y), Range(device, ABS_PRESSURE)};
        return;
    }
    // Without sysfs an unreadable node may be anything; the likely cause is still permissions.
    if (denied > 0)
        throw ETouchpad(PermissionText);
    if (touchpads > 0 && lastError != 0)
        throw ETouchpad("The touchpad cannot be read: " + ErrorText(lastError));
    throw ETouchpad(NoTouchpadText);
}

void TEvdevTouchpad::OpenReplay() {
    auto recording = std::make_unique<TEvemuRecording>(
        TEvemuRecording::FromFile(QFile::encodeName(FReplayFile).toStdString()));
    if (!IsTouchpad(CapabilitiesOf(*recording)))
        throw ETouchpad(FReplayFile.toStdString() +
                        " is not a touchpad recording: it needs absolute X and Y axes and "
                        "BTN_TOOL_FINGER");
    FFrameEnds.clear();
    FFrameGapsUs.clear();
    const std::vector<TEvemuEvent>& events = recording->Events();
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (events[i].Type != EV_SYN || events[i].Code != SYN_REPORT)
            continue;
        const std::int64_t gap =
            FFrameEnds.empty() ? 0 : events[i].TimeUs - events[FFrameEnds.back()].TimeUs;
        FFrameGapsUs.push_back(std::clamp<std::int64_t>(gap, 0, MaxReplayGapUs));
        FFrameEnds.push_back(i);
    }
    FLayout = LayoutOf(*recording);
    FRecording = std::move(recording);
    FReplayTimer = new QTimer(this);
    FReplayTimer->setSingleShot(true);
    FReplayTimer->setTimerType(Qt::PreciseTimer);
    connect(FReplayTimer, &QTimer::timeout, this, [this] { PlayDueFramesGuarded(); });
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
    if (FRecording) {
        FStarted = true;
        Rewind();
        if (FAcquired)
            ResumeReplay();
        return;
    }
    // What came while stopped is stale: bring the state up to date without packets, and let
    // the first frame start a new touch.
    const int rc = ReadLive(false);
    if (rc == -ENODEV)
        throw ETouchpad(DisconnectedText);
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
    if (FReplayTimer != nullptr)
        FReplayTimer->stop();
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
    if (FRecording) {
        FAcquired = true;
        if (FStarted)
            ResumeReplay();
        return;
    }
    const int rc = libevdev_grab(FDevice, LIBEVDEV_GRAB);
    if (rc == -EBUSY)
        throw ETouchpad("The touchpad is taken by another program and cannot be acquired");
    if (rc == -ENODEV)
        throw ETouchpad(DisconnectedText);
    if (rc < 0)
        throw ETouchpad("The touchpad cannot be acquired: " + ErrorText(-rc));
    FAcquired = true;
}

void TEvdevTouchpad::DeviceRelease() {
    RequireSelected();
    if (!FAcquired)
        return;
    if (FRecording) {
        FAcquired = false;
        FReplayTimer->stop();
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

void TEvdevTouchpad::SetPacketHandler(std::function<void()> handler) {
    FPacketHandler = std::move(handler);
}

void TEvdevTouchpad::SetFailureHandler(std::function<void(const std::string&)> handler) {
    FFailureHandler = std::move(handler);
}

void TEvdevTouchpad::SetInputPaths(QString deviceDirectory, QString sysfsDirectory) {
    FDeviceDirectory = std::move(deviceDirectory);
    FSysfsDirectory = std::move(sysfsDirectory);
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

void TEvdevTouchpad::Rewind() {
    FDecoder.Reset();
    FNextFrame = 0;
}

void TEvdevTouchpad::ResumeReplay() {
    FClock.start();
    FNextDueUs = FNextFrame < FFrameEnds.size() ? FFrameGapsUs[FNextFrame] : 0;
    FReplayTimer->start(static_cast<int>(FNextDueUs / MicrosecondsPerMillisecond));
}

void TEvdevTouchpad::PlayDueFrames() {
    const auto playing = [this] { return FStarted && FAcquired && !FFailed; };
    const std::vector<TEvemuEvent>& events = FRecording->Events();
    const std::int64_t nowUs = FClock.nsecsElapsed() / 1000;
    while (playing() && FNextFrame < FFrameEnds.size() && FNextDueUs <= nowUs) {
        const std::size_t first = FNextFrame == 0 ? 0 : FFrameEnds[FNextFrame - 1] + 1;
        const std::size_t end = FFrameEnds[FNextFrame];
        ++FNextFrame;
        if (FNextFrame < FFrameEnds.size())
            FNextDueUs += FFrameGapsUs[FNextFrame];
        for (std::size_t i = first; i <= end; ++i)
            FDecoder.Feed(events[i].Type, events[i].Code, events[i].Value);
        Enqueue(FDecoder.Packet());
        Announce();
    }
    if (playing() && FNextFrame < FFrameEnds.size()) {
        const std::int64_t waitUs = FNextDueUs - FClock.nsecsElapsed() / 1000;
        const std::int64_t waitMs =
            (std::max<std::int64_t>(waitUs, 0) + MicrosecondsPerMillisecond - 1) /
            MicrosecondsPerMillisecond;
        FReplayTimer->start(static_cast<int>(waitMs));
    }
}

void TEvdevTouchpad::PlayDueFramesGuarded() {
    // Runs from the event loop: nothing may escape.
    std::string failure;
    try {
        PlayDueFrames();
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
    FFailed = true;
    FFailure = text;
    StopDelivery();
    if (FFailureHandler)
        FFailureHandler(text);
    else
        qWarning("%s", text.c_str());
}
