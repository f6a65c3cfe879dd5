// libFuzzer target: arbitrary evdev event streams, with arbitrary declared ranges, through the
// frame decoder; every packet and its contacts must stay within what the pad reads.
#include "platform/evdev/TouchpadDecoder.h"
#include "ports/TouchpadDevice.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

template <typename T> T Take(const std::uint8_t*& data, std::size_t& size) {
    T value{};
    if (size >= sizeof value) {
        std::memcpy(&value, data, sizeof value);
        data += sizeof value;
        size -= sizeof value;
    } else {
        size = 0;
    }
    return value;
}

TTouchpadAxisRange TakeRange(const std::uint8_t*& data, std::size_t& size) {
    const std::uint8_t present = Take<std::uint8_t>(data, size);
    const std::int32_t minimum = Take<std::int32_t>(data, size);
    const std::int32_t maximum = Take<std::int32_t>(data, size);
    return {(present & 1) != 0, minimum, maximum};
}

void Check(const TTouchpadPacket& p, const TTouchpadLayout& layout) {
    constexpr std::int32_t knownFinger = FingerPresent | FingerProximity;
    constexpr std::int32_t knownButtons = PrimaryButton | SecondButton | MiddleButton;
    if ((p.FingerState & ~knownFinger) != 0 || (p.ButtonState & ~knownButtons) != 0)
        std::abort();
    // A calibrated Z is thousandths of a firm press, 0..2000.
    if (layout.PressureFirmStep > 0 && layout.Pressure.Present &&
        layout.PressureSource != TPressureSource::psNone && (p.Z < 0 || p.Z > 2 * ZPerMille))
        std::abort();
    // The frame's contacts: only while touching, at most MaxTouchContacts, in slot order, the
    // playing one at the packet's position.
    if (p.ContactCount < 0 || p.ContactCount > MaxTouchContacts ||
        (p.ContactCount > 0 && (p.FingerState & FingerPresent) == 0))
        std::abort();
    bool playing = p.ContactCount == 0;
    for (int i = 0; i < p.ContactCount; ++i) {
        const TTouchContact& c = p.Contacts[static_cast<std::size_t>(i)];
        if (i > 0 && c.Slot <= p.Contacts[static_cast<std::size_t>(i - 1)].Slot)
            std::abort();
        if (c.Kind != TContactKind::ckFinger && c.Kind != TContactKind::ckThumb &&
            c.Kind != TContactKind::ckPalm)
            std::abort();
        playing |= c.X == p.X && c.Y == p.Y && c.Z == p.Z;
    }
    if (!playing)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TTouchpadLayout layout;
    layout.X = TakeRange(data, size);
    layout.Y = TakeRange(data, size);
    layout.Pressure = TakeRange(data, size);
    // The multi-touch, button-area and calibration settings, any of them.
    const std::uint8_t flags = Take<std::uint8_t>(data, size);
    layout.Protocol = static_cast<TContactProtocol>(flags % 3);
    layout.PressureSource = static_cast<TPressureSource>((flags >> 2) % 3);
    layout.MtPressure = (flags & 16) != 0;
    layout.SoftButtons = (flags & 32) != 0;
    layout.ClickByFingerCount = (flags & 64) != 0;
    layout.RestingThumbs = (flags & 128) != 0;
    layout.PressureTypical = Take<std::int32_t>(data, size);
    layout.PressureFirmStep = Take<std::int32_t>(data, size);
    layout.ButtonAreaTop = Take<std::int32_t>(data, size);
    layout.MiddleAreaLeft = Take<std::int32_t>(data, size);
    layout.RightAreaLeft = Take<std::int32_t>(data, size);
    layout.ThumbMoveLimit = Take<std::int32_t>(data, size);
    TTouchpadDecoder decoder(layout);
    while (size > 0) {
        const std::uint16_t type = Take<std::uint16_t>(data, size) % 8; // the types a pad sends
        const std::uint16_t code = Take<std::uint16_t>(data, size) % 0x300;
        const std::int32_t value = Take<std::int32_t>(data, size);
        if (type == 7) { // now and then the state after lost events
            TTouchpadSnapshot state;
            state.Touch = value & 1;
            state.Fingers = (value >> 1) & 7;
            state.Left = value & 16;
            state.Right = value & 32;
            state.X = value;
            state.Y = ~value;
            state.Pressure = value >> 8;
            decoder.Resync(state);
            Check(decoder.Packet(), layout);
        } else if (decoder.Feed(type, code, value)) {
            Check(decoder.Packet(), layout);
        }
    }
    return 0;
}
