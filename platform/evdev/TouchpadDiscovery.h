#pragma once

#include "platform/evdev/TouchpadDecoder.h"

#include <QString>

#include <linux/input.h>

#include <bitset>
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
    };

    // Where devices are looked for; /dev/input and /sys/class/input unless a test says.
    void SetInputPaths(QString deviceDirectory, QString sysfsDirectory);

    // Opens the first touchpad, in node number order. Throws ETouchpad saying why none could be
    // opened: none there, no permission, or the node's read error.
    TOpened Open() const;

private:
    QString FDeviceDirectory = QStringLiteral("/dev/input");
    QString FSysfsDirectory = QStringLiteral("/sys/class/input");
};

// The capabilities that tell a touchpad from the other input devices.
struct TInputCapabilities {
    std::bitset<KEY_CNT> Keys;
    std::bitset<ABS_CNT> Axes;
    std::bitset<INPUT_PROP_CNT> Properties;
};

// Absolute X and Y and a finger tool; not a touchscreen (INPUT_PROP_DIRECT), not a pen tablet.
bool IsTouchpad(const TInputCapabilities& capabilities);
// Whether a sysfs capability mask ("1000000 0 7 0", hex words of 64 bits, most significant
// first, as in /sys/class/input/eventN/device/capabilities/key) has the bit; false if malformed.
bool SysfsMaskHasBit(std::string_view mask, unsigned bit);
