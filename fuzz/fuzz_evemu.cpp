// libFuzzer target: arbitrary bytes as an evemu recording, and what parses fed to the decoder.
#include "platform/TouchpadDevice.h"
#include "platform/evdev/EvemuRecording.h"
#include "platform/evdev/TouchpadDecoder.h"

#include <linux/input.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const TEvemuRecording recording = TEvemuRecording::FromText(
            std::string_view(reinterpret_cast<const char*>(data), size), "<fuzz>");
        TTouchpadDecoder decoder(TouchpadLayoutOf(recording.Description()));
        for (const TEvemuEvent& e : recording.Events())
            decoder.Feed(e.Type, e.Code, e.Value);
    } catch (const ETouchpad&) {
        // A malformed recording is reported, never a crash: that is the property under test.
    }
    return 0;
}
