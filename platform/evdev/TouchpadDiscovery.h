#pragma once

#include "platform/evdev/InputDescription.h"
#include "platform/evdev/TouchpadDecoder.h"

#include <QString>

#include <string_view>

struct libevdev;

// Finds the touchpad among the input devices: picks it by the capabilities the kernel publishes
// in sysfs, so that no other device node is ever opened, then opens it with libevdev.
class TTouchpadDiscovery {
public:
    // An open touchpad node; the caller owns both and frees them.
    struct TOpened {
        int Fd = -1;
        libevdev* Device = nullptr;
        TTouchpadLayout Layout;
        QString Node; // "event5"
        QString Name; // the device's name, "SYNA8004:00 06CB:CD8B Touchpad"
    };

    // Where devices are looked for; /dev/input and /sys/class/input unless a test says.
    void SetInputPaths(QString deviceDirectory, QString sysfsDirectory);
    const QString& DeviceDirectory() const { return FDeviceDirectory; }

    // Which touchpad to take when there are several (HALUMO_TOUCHPAD): a node ("event5" or
    // "/dev/input/event5"), or a part of the device's name ("elan", "SynPS/2"; case ignored).
    // Empty: the first. Where the choice names no touchpad, none is taken.
    void SetChoice(QString choice);
    // Only a touchpad of exactly this name (the one that went away); empty: any.
    void SetExactName(QString name);

    // The touchpads' nodes ("event5") in node number order, as sysfs tells; those the choice
    // allows when allowedOnly is set. Without sysfs, every event node.
    QStringList Candidates(bool allowedOnly = true) const;

    // Opens the first touchpad the choice allows, in node number order. Throws ETouchpad saying
    // why none could be opened: none there, none matching the choice, no permission, or the
    // node's read error.
    TOpened Open() const;

private:
    bool Allowed(const QString& node) const;
    QString NameOf(const QString& node) const;

    QString FChoice;
    QString FExactName;
    QString FDeviceDirectory = QStringLiteral("/dev/input");
    QString FSysfsDirectory = QStringLiteral("/sys/class/input");
};

// What libevdev knows of an open device, asked once: the same description a recording of it
// gives.
TInputDescription DescriptionOf(const libevdev* device);
// The kernel prints sysfs capability masks in words of its `long`, as wide as ours.
constexpr unsigned KernelLongBits = sizeof(long) * 8;
// Whether a sysfs capability mask ("1000000 0 7 0", hex words of wordBits bits, most
// significant first, as in /sys/class/input/eventN/device/capabilities/key) has the bit; false
// if malformed.
bool SysfsMaskHasBit(std::string_view mask, unsigned bit, unsigned wordBits = KernelLongBits);
