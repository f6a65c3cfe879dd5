#pragma once

#include "platform/evdev/InputRecording.h"

#include <string>
#include <string_view>

// A recording in either file format, told apart by its text: a libinput record file, else an
// evemu recording. Throws ETouchpad naming the source and line of what cannot be read.
TInputRecording ReadRecording(std::string_view text, std::string_view sourceName);

// The recording in a file. Only a regular file is read (a FIFO or a device would block or never
// end); throws ETouchpad saying why the file cannot be read.
TInputRecording ReadRecordingFile(const std::string& path);
