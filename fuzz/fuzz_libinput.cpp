// libFuzzer target: arbitrary bytes as a libinput record file, and what parses fed to the
// decoder with the layout made from its description.
#include "platform/TouchpadDevice.h"
#include "platform/evdev/LibinputRecording.h"
#include "platform/evdev/TouchpadDecoder.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const TEvemuRecording recording = TLibinputRecording::FromText(
            std::string_view(reinterpret_cast<const char*>(data), size), "<fuzz>");
        TTouchpadDecoder decoder(TouchpadLayoutOf(recording.Description()));
        for (const TEvemuEvent& e : recording.Events())
            decoder.Feed(e.Type, e.Code, e.Value);
    } catch (const ETouchpad&) {
        // A malformed recording is reported, never a crash: that is the property under test.
    }
    return 0;
}
