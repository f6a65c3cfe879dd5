#pragma once

#include "platform/evdev/InputRecording.h"

#include <memory>
#include <string_view>

// Reads a device and its event stream as evemu-record writes them (text formats 1.0 and 1.2).
// Pure: the text of a file or a buffer. A malformed input throws ETouchpad naming the source and
// line; sourceName is only used in error texts (a file name, or e.g. "<fixture>").
TInputRecording ReadEvemuRecording(std::string_view text, std::string_view sourceName);

// The same reader fed a line at a time: the description goes into recording (which must outlast
// the reader, as must sourceName), each event to sink.
std::unique_ptr<IRecordingLines> EvemuLines(TInputRecording& recording, std::string_view sourceName,
                                            TRecordedEventSink sink);
