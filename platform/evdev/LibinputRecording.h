#pragma once

#include "platform/evdev/InputRecording.h"

#include <string_view>

// Reads the files `libinput record` writes (YAML, version 1) as far as a replay needs them: the
// one device's name, ids, event codes, axis ranges and properties, and its evdev events. The
// rest (system, udev, hid, quirks, libinput's own events) is skipped. A small line parser for
// this subset of YAML, not a YAML parser: indentation, "key: value", "- " items and one-line
// [a, b, c] lists, with # comments.

// Whether the text looks like a libinput record file rather than an evemu one.
bool IsLibinputRecording(std::string_view text);
// Throws ETouchpad naming the source and line of what cannot be read.
TInputRecording ReadLibinputRecording(std::string_view text, std::string_view sourceName);
