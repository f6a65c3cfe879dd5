// libFuzzer target: arbitrary bytes as an evemu recording, and what parses fed to the decoder.
#include "platform/evdev/EvemuRecording.h"
#include "platform/evdev/TouchpadDecoder.h"
#include "platform/TouchpadDevice.h"

#include <linux/input.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {
TTouchpadAxisRange Range(const TEvemuRecording& r, unsigned code) {
    return {r.HasAbs(code), r.Abs(code).Minimum, r.Abs(code).Maximum};
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const TEvemuRecording recording = TEvemuRecording::FromText(
            std::string_view(reinterpret_cast<const char*>(data), size), "<fuzz>");
        TTouchpadDecoder decoder(
            {Range(recording, ABS_X), Range(recording, ABS_Y), Range(recording, ABS_PRESSURE)});
        for (const TEvemuEvent& e : recording.Events())
            decoder.Feed(e.Type, e.Code, e.Value);
    } catch (const ETouchpad&) {
        // A malformed recording is reported, never a crash: that is the property under test.
    }
    return 0;
}
