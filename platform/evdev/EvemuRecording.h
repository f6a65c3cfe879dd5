#pragma once

#include "platform/evdev/TouchpadLayout.h"

#include <linux/input.h>

#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One recorded evdev event. TimeUs is the recorded timestamp in microseconds: since the epoch
// or since the start of the recording, whichever the file holds.
struct TEvemuEvent {
    std::int64_t TimeUs = 0;
    std::uint16_t Type = 0;
    std::uint16_t Code = 0;
    std::int32_t Value = 0;
};

// The declared range of one absolute axis (an A: line); Resolution is 0 in format 1.0 files.
struct TEvemuAbsInfo {
    std::int32_t Minimum = 0;
    std::int32_t Maximum = 0;
    std::int32_t Fuzz = 0;
    std::int32_t Flat = 0;
    std::int32_t Resolution = 0;
};

// A device and its event stream as evemu-record writes them (text formats 1.0 and 1.2), so the
// touchpad layer can be driven from recordings instead of /dev/input. Parsing is pure: from a
// buffer as well as from a file. A malformed input throws ETouchpad naming the source and line.
// FromFile also reads the files of `libinput record` (TLibinputRecording).
class TEvemuRecording {
public:
    // sourceName is only used in error texts (a file name, or e.g. "<fixture>").
    static TEvemuRecording FromText(std::string_view text, std::string_view sourceName);
    // Only a regular file is read (a FIFO or a device would block or never end).
    static TEvemuRecording FromFile(const std::string& path);

    const std::string& Name() const { return FName; }
    // 0x0100 for "1.0" (no version line), 0x0102 for "# EVEMU 1.2"; 0 for a libinput record.
    int FormatVersion() const { return FFormatVersion; }
    std::uint16_t Bus() const { return FBus; }
    std::uint16_t Vendor() const { return FVendor; }
    std::uint16_t Product() const { return FProduct; }
    std::uint16_t IdVersion() const { return FIdVersion; }

    bool HasProperty(unsigned property) const;
    bool HasKey(unsigned code) const;
    // An axis exists when its bit is set or an A: line declares it.
    bool HasAbs(unsigned code) const;
    // All zero for an axis without an A: line.
    const TEvemuAbsInfo& Abs(unsigned code) const;

    const std::vector<TEvemuEvent>& Events() const { return FEvents; }

    // The device as the touchpad layer describes any input device.
    TInputDescription Description() const;

private:
    class TParser;
    friend class TLibinputRecordParser;
    friend class TLibinputRecording;

    std::string FName;
    int FFormatVersion = 0x0100;
    std::uint16_t FBus = 0;
    std::uint16_t FVendor = 0;
    std::uint16_t FProduct = 0;
    std::uint16_t FIdVersion = 0;
    std::bitset<INPUT_PROP_CNT> FProperties;
    std::bitset<EV_CNT> FEventTypes;
    std::bitset<KEY_CNT> FKeys;
    std::bitset<ABS_CNT> FAbsAxes;
    TEvemuAbsInfo FAbs[ABS_CNT] = {};
    std::vector<TEvemuEvent> FEvents;
};
