// libFuzzer target: arbitrary bytes as a touchpad recording, and what parses fed to the decoder
// with the layout made from its description. Built twice: fuzz_evemu reads evemu recordings,
// fuzz_libinput (FUZZ_LIBINPUT_RECORD) libinput record files.
#include "platform/evdev/EvemuRecording.h"
#include "platform/evdev/LibinputRecording.h"
#include "platform/evdev/TouchpadDecoder.h"
#include "ports/TouchpadDevice.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
#ifdef FUZZ_LIBINPUT_RECORD
        const TInputRecording recording = ReadLibinputRecording(text, "<fuzz>");
#else
        const TInputRecording recording = ReadEvemuRecording(text, "<fuzz>");
#endif
        TTouchpadDecoder decoder(TouchpadLayoutOf(recording.Device));
        for (const TRecordedEvent& e : recording.Events)
            decoder.Feed(e.Type, e.Code, e.Value);
    } catch (const ETouchpad&) {
        // A malformed recording is reported, never a crash: that is the property under test.
    }
    return 0;
}
