#pragma once

#include "platform/evdev/InputRecording.h"

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

// A recording in either file format, told apart by its text: a libinput record file, else an
// evemu recording. Throws ETouchpad naming the source and line of what cannot be read.
TInputRecording ReadRecording(std::string_view text, std::string_view sourceName);

// A recording file open for reading. Only a regular file is taken (a FIFO or a device would
// block or never end), and none larger than a recording can be; the constructor throws
// ETouchpad saying why a file cannot be read. Reading goes a block at a time, so that the text
// is never held whole; any one thread may read it.
class TRecordingFile {
public:
    explicit TRecordingFile(std::string path);
    ~TRecordingFile();
    TRecordingFile(TRecordingFile&& other) noexcept;
    TRecordingFile& operator=(TRecordingFile&&) = delete;

    const std::string& Path() const { return FPath; }
    // Bytes when opened; a file that grows later is read this far only.
    std::uintmax_t Size() const { return FSize; }

    // Reads the recording from its start: its description into recording, each event to sink.
    // progress gets the bytes read so far after each block. Once stop is requested it ends at the
    // next block and returns false. Throws ETouchpad naming the file and line of what cannot be
    // read.
    bool Read(TInputRecording& recording, const TRecordedEventSink& sink,
              const std::function<void(std::uintmax_t bytesRead)>& progress = {},
              std::stop_token stop = {});

private:
    std::string FPath;
    int FFd = -1;
    std::uintmax_t FSize = 0;
};

// The whole recording in a file, its events in Events.
TInputRecording ReadRecordingFile(const std::string& path);
