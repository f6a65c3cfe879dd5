#pragma once

#include "platform/evdev/InputRecording.h"

#include <memory>
#include <string_view>

// Reads the files `libinput record` writes (YAML, version 1) as far as a replay needs them: the
// one device's name, ids, event codes, axis ranges and properties, and its evdev events. The
// rest (system, udev, hid, quirks, libinput's own events) is skipped. A small line parser for
// this subset of YAML, not a YAML parser: indentation, "key: value", "- " items and one-line
// [a, b, c] lists, with # comments.

// Whether the text looks like a libinput record file rather than an evemu one.
bool IsLibinputRecording(std::string_view text);
// Whether a line of a recording holds nothing that tells the two formats apart: blank, or only a
// comment. IsLibinputRecording looks at the first line that is not.
bool IsBlankRecordingLine(std::string_view line);
// Throws ETouchpad naming the source and line of what cannot be read.
TInputRecording ReadLibinputRecording(std::string_view text, std::string_view sourceName);
// The same reader fed a line at a time: the description goes into recording (which must outlast
// the reader, as must sourceName), each event to sink.
std::unique_ptr<IRecordingLines>
LibinputLines(TInputRecording& recording, std::string_view sourceName, TRecordedEventSink sink);
