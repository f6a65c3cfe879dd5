#pragma once

#include "platform/evdev/InputDescription.h"

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

constexpr std::int64_t MicrosecondsPerSecond = 1000000;

// One recorded evdev event. TimeUs is the recorded timestamp in microseconds: since the epoch
// or since the start of the recording, whichever the file holds.
struct TRecordedEvent {
    std::int64_t TimeUs = 0;
    std::uint16_t Type = 0;
    std::uint16_t Code = 0;
    std::int32_t Value = 0;
};

// A device and its event stream, as a recording file gives them, so that the touchpad layer can
// be driven from recordings instead of /dev/input. Made by the readers of the two file formats
// (EvemuRecording.h, LibinputRecording.h); RecordingFile.h reads a file in either.
struct TInputRecording {
    TInputDescription Device;
    // 0x0100 for evemu "1.0" (no version line), 0x0102 for "# EVEMU 1.2"; 0 for libinput record.
    int FormatVersion = 0;
    std::vector<TRecordedEvent> Events;
};

// Takes each event of a recording as its reader meets it, in file order.
using TRecordedEventSink = std::function<void(const TRecordedEvent&)>;

// A reader of one recording text fed a line at a time, so that a file need not be held whole.
// Errors throw ETouchpad naming the source and the line.
class IRecordingLines {
public:
    virtual ~IRecordingLines() = default;
    // One line, without its line feed or a carriage return before it.
    virtual void Line(std::string_view line) = 0;
    // The text has ended: throws when it lacks what a recording needs.
    virtual void Finish() = 0;
};
