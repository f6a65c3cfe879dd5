/*
 * Finds a touchpad among the event nodes and opens it. Candidates lists the nodes in number order,
 * drops those whose sysfs masks do not describe a touchpad, and applies the user's choice and the
 * exact name. Open tries each one, tests it again with what libevdev reports, and hands over the
 * first that passes, or throws with a reason. SysfsDescription and DescriptionOf fill the same
 * structure, so one IsTouchpad test serves before and after opening.
 */
#include "platform/evdev/TouchpadDiscovery.h"

#include "platform/evdev/EvdevText.h"
#include "ports/TouchpadDevice.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <libevdev/libevdev.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

// KEY_CNT bits in 32-bit words, with room to spare.
constexpr std::size_t MaxSysfsWords = 32;

const char* const NoTouchpadText = "No touchpad found";
// What to do differs by system; the "input" group is named only with its cost.
const char* const PermissionText =
    "The touchpad cannot be read: the user at the seat needs access to it. Installing Halumo's "
    "package gives it, for touchpads only, through a udev rule. Without the package, run in "
    "Halumo's source folder\n"
    "sudo cp data/70-halumo-touchpad.rules /etc/udev/rules.d/\n"
    "sudo udevadm trigger --subsystem-match=input --action=change\n"
    "(The 'input' group would also give access, but lets every program you run read every "
    "keyboard.)";

QByteArray ReadSmallFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(4096);
}

// The bits IsTouchpad looks at, from sysfs; the rest of the description stays empty.
TInputDescription SysfsDescription(const QString& deviceDirectory) {
    // A file that cannot be read gives an empty mask, whose bits all read as clear. Any further
    // bit IsTouchpad comes to test must be added to the lists below.
    const QByteArray keys = ReadSmallFile(deviceDirectory + "/capabilities/key");
    const QByteArray axes = ReadSmallFile(deviceDirectory + "/capabilities/abs");
    const QByteArray properties = ReadSmallFile(deviceDirectory + "/properties");
    const auto view = [](const QByteArray& bytes) {
        return std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    };
    TInputDescription description;
    for (const unsigned code : {BTN_TOOL_FINGER, BTN_TOOL_PEN, BTN_STYLUS})
        description.Keys[code] = SysfsMaskHasBit(view(keys), code);
    for (const unsigned code : {ABS_X, ABS_Y})
        description.Axes[code] = SysfsMaskHasBit(view(axes), code);
    description.Properties[INPUT_PROP_DIRECT] =
        SysfsMaskHasBit(view(properties), INPUT_PROP_DIRECT);
    return description;
}

// event0, event1, ... event10 in number order.
QStringList EventNodes(const QString& directory) {
    // QDir::System is needed because Qt counts device nodes as system files and leaves them out
    // otherwise.
    QStringList names = QDir(directory).entryList(
        {QStringLiteral("event*")}, QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    names.erase(std::remove_if(names.begin(), names.end(),
                               [](const QString& name) {
                                   bool number = false;
                                   // Skips the five letters of "event"; a name without a plain
                                   // number after them is removed, which the sort below relies on.
                                   name.mid(5).toUInt(&number);
                                   return !number;
                               }),
                names.end());
    // By number, since as text event10 would come before event2.
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return a.mid(5).toUInt() < b.mid(5).toUInt();
    });
    return names;
}

} // namespace

void TTouchpadDiscovery::SetInputPaths(QString deviceDirectory, QString sysfsDirectory) {
    FDeviceDirectory = std::move(deviceDirectory);
    FSysfsDirectory = std::move(sysfsDirectory);
}

void TTouchpadDiscovery::SetChoice(QString choice) {
    FChoice = choice.trimmed();
}

void TTouchpadDiscovery::SetExactName(QString name) {
    FExactName = std::move(name);
}

// Empty when sysfs has no such file; an exact name or a choice by part of the name then matches
// nothing.
QString TTouchpadDiscovery::NameOf(const QString& node) const {
    return QString::fromUtf8(ReadSmallFile(FSysfsDirectory + "/" + node + "/device/name"))
        .trimmed();
}

bool TTouchpadDiscovery::Allowed(const QString& node) const {
    if (!FExactName.isEmpty() && NameOf(node) != FExactName)
        return false;
    if (FChoice.isEmpty())
        return true;
    // Only the last part of a path is compared, so /dev/input/event5 matches node event5 even when
    // FDeviceDirectory is elsewhere.
    if (FChoice.startsWith('/'))
        return QFileInfo(FChoice).fileName() == node;
    return FChoice == node || NameOf(node).contains(FChoice, Qt::CaseInsensitive);
}

QStringList TTouchpadDiscovery::Candidates(bool allowedOnly) const {
    const bool useSysfs = QDir(FSysfsDirectory).exists();
    QStringList candidates;
    for (const QString& node : EventNodes(FDeviceDirectory)) {
        const QString sysfsDevice = FSysfsDirectory + "/" + node + "/device";
        // A node that sysfs does not describe is kept; Open decides on it from the device itself.
        if (useSysfs && QDir(sysfsDevice).exists() && !IsTouchpad(SysfsDescription(sysfsDevice)))
            continue;
        if (!allowedOnly || Allowed(node))
            candidates << node;
    }
    return candidates;
}

TTouchpadDiscovery::TOpened TTouchpadDiscovery::Open() const {
    const QStringList candidates = Candidates();
    // Tells a choice that matches nothing from a machine without touchpads: only in the first case
    // does the list made without the choice have entries to name.
    if (candidates.isEmpty() && !FChoice.isEmpty() && !Candidates(false).isEmpty()) {
        QStringList found;
        for (const QString& node : Candidates(false))
            found << node + " \"" + NameOf(node) + "\"";
        throw ETouchpad("No touchpad matches HALUMO_TOUCHPAD=" + FChoice.toStdString() +
                        "; there are " + found.join(QStringLiteral(", ")).toStdString());
    }
    int touchpads = 0;
    int denied = 0;
    int lastError = 0;
    for (const QString& node : candidates) {
        ++touchpads;
        const QByteArray path = QFile::encodeName(FDeviceDirectory + "/" + node);
        // O_NONBLOCK makes a read return at once when no events wait, and O_CLOEXEC keeps the
        // descriptor out of programs started later.
        const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            // Refusals are counted apart because they win below: if nothing opens, one denied node
            // gives the permission text, whatever else failed.
            if (errno == EACCES || errno == EPERM)
                ++denied;
            else
                lastError = errno;
            continue;
        }
        libevdev* device = nullptr;
        // libevdev returns a negative errno, negated below for strerror. The descriptor stays ours
        // to close on failure.
        const int rc = libevdev_new_from_fd(fd, &device);
        if (rc < 0) {
            ::close(fd);
            lastError = -rc;
            continue;
        }
        const TInputDescription description = DescriptionOf(device);
        // libevdev_free does not close the descriptor, so both are released here. No error is
        // recorded, as a node that is not a touchpad is no failure.
        if (!IsTouchpad(description)) {
            libevdev_free(device);
            ::close(fd);
            continue;
        }
        return {fd, device, TouchpadLayoutOf(description), node,
                QString::fromStdString(description.Name)};
    }
    // Without sysfs an unreadable node may be anything; the likely cause is still permissions.
    if (denied > 0)
        throw ETouchpad(PermissionText);
    // lastError is that of the last node that failed; it stays 0 when the candidates opened but
    // none was a touchpad, which leads to the plain text below.
    if (touchpads > 0 && lastError != 0)
        throw ETouchpad(std::string("The touchpad cannot be read: ") + std::strerror(lastError));
    throw ETouchpad(NoTouchpadText);
}

TInputDescription DescriptionOf(const libevdev* device) {
    TInputDescription description;
    if (const char* name = libevdev_get_name(device))
        description.Name = name;
    description.Bus = static_cast<std::uint16_t>(libevdev_get_id_bustype(device));
    description.Vendor = static_cast<std::uint16_t>(libevdev_get_id_vendor(device));
    description.Product = static_cast<std::uint16_t>(libevdev_get_id_product(device));
    description.Version = static_cast<std::uint16_t>(libevdev_get_id_version(device));
    for (unsigned property = 0; property < INPUT_PROP_CNT; ++property)
        description.Properties[property] = libevdev_has_property(device, property) != 0;
    for (unsigned code = 0; code < KEY_CNT; ++code)
        description.Keys[code] = libevdev_has_event_code(device, EV_KEY, code) != 0;
    for (unsigned code = 0; code < ABS_CNT; ++code) {
        // Null exactly when the device has no such axis.
        const input_absinfo* info = libevdev_get_abs_info(device, code);
        description.Axes[code] = info != nullptr;
        if (info != nullptr)
            description.Abs[code] = {info->minimum, info->maximum, info->fuzz, info->flat,
                                     info->resolution};
    }
    return description;
}

// Words count from the right: in "1000000 0 7 0" with 64-bit words, bit 66 is bit 2 of word 1,
// found at values[4 - 1 - 1] = 7; 7 >> 2 is 1, so it is set.
bool SysfsMaskHasBit(std::string_view mask, unsigned bit, unsigned wordBits) {
    if (wordBits != 32 && wordBits != 64)
        return false;
    const TWords<MaxSysfsWords> words(mask);
    if (words.TooMany)
        return false;
    std::uint64_t values[MaxSysfsWords] = {};
    for (std::size_t i = 0; i < words.Count; ++i) {
        const std::string_view word = words.Items[i];
        const char* end = word.data() + word.size();
        // The whole word must parse: stray characters leave ptr short of end, and more than 64
        // bits give an out-of-range error.
        const auto result = std::from_chars(word.data(), end, values[i], 16);
        if (result.ec != std::errc() || result.ptr != end)
            return false;
        // The width is tested first because shifting a 64-bit value by 64 is undefined. With
        // 32-bit words "100000000" leaves 1 and is refused.
        if (wordBits < 64 && (values[i] >> wordBits) != 0)
            return false; // wider than a word: not a mask of this size
    }
    const std::size_t word = bit / wordBits;
    // The kernel leaves out leading zero words, so a bit beyond the first word printed is clear.
    // This also catches an empty mask, for which Count - 1 would wrap.
    if (word >= words.Count)
        return false;
    return ((values[words.Count - 1 - word] >> (bit % wordBits)) & 1u) != 0;
}
