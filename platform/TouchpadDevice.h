#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>

// A touchpad failure, with a text fit for the error box.
class ETouchpad : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Property ids of the calibration values (DeviceReadProperty).
namespace TouchpadProperty {
constexpr int Value113 = 0x10000113;
constexpr int Value114 = 0x10000114;
constexpr int ZHigh = 0x10000127;
constexpr int ZLow = 0x10000128;
constexpr int Rect115 = 0x10000115;
constexpr int Rect119 = 0x10000119;
constexpr int MapRect = 0x1000011D; // Left; Bottom +1, Right +2, Top +3
constexpr int Rect123 = 0x10000123;
} // namespace TouchpadProperty

// Ids of the values of the current packet (PacketValue).
namespace PacketValue {
constexpr int X = 11;
constexpr int Y = 12;
constexpr int Z = 13;
constexpr int XDelta = 14;
constexpr int YDelta = 15;
constexpr int FingerState = 20; // bit 0x400: a finger is on the touchpad
constexpr int ButtonState = 22; // bit 0: primary button, bit 1: second button
} // namespace PacketValue

constexpr int FingerPresent = 0x400;
constexpr int PrimaryButton = 1;
constexpr int SecondButton = 2;

// What a contact of a frame is, as far as the touchpad's decoding can tell.
enum class TContactKind : std::uint8_t {
    ckFinger, // a fingertip: may play
    ckThumb,  // a thumb resting in the bottom area, or pressing the button there
    ckPalm,   // the kernel's MT_TOOL_PALM, or a contact far larger than a fingertip
};

// One contact of a frame, for playing with several fingers at once.
struct TTouchContact {
    std::int32_t Slot = 0; // the device's slot, kept while the contact lasts (protocol A: tracked)
    std::int32_t X = 0;    // device units, as the packet's X
    std::int32_t Y = 0;    // device units, growing downwards
    std::int32_t Z = 0;    // pressure as the packet's Z; 1 while touching on a pad without one
    TContactKind Kind = TContactKind::ckFinger;
};

// The most contacts a packet carries; further ones are dropped (no touchpad reports more).
constexpr int MaxTouchContacts = 10;

// The values of one packet, one per report frame of the device.
struct TTouchpadPacket {
    std::int32_t FingerState = 0; // FingerPresent while BTN_TOUCH, FingerProximity while near
    std::int32_t ButtonState = 0; // PrimaryButton BTN_LEFT, SecondButton BTN_RIGHT, MiddleButton
    std::int32_t X = 0;           // ABS_X, device units
    std::int32_t Y = 0;           // ABS_Y, device units, growing downwards
    std::int32_t Z = 0;           // ABS_PRESSURE; without one 1 while touching, else 0
    std::int32_t XDelta = 0;      // X minus X of the previous frame of the same touch, else 0
    std::int32_t YDelta = 0;
    // Every contact on the pad in this frame, playing or not, in slot order.
    std::int32_t ContactCount = 0;
    std::array<TTouchContact, MaxTouchContacts> Contacts{};
};

// The value of a packet that PacketValue reads by id.
inline std::int32_t PacketValueOf(const TTouchpadPacket& packet, int id) {
    switch (id) {
    case PacketValue::X:
        return packet.X;
    case PacketValue::Y:
        return packet.Y;
    case PacketValue::Z:
        return packet.Z;
    case PacketValue::XDelta:
        return packet.XDelta;
    case PacketValue::YDelta:
        return packet.YDelta;
    case PacketValue::FingerState:
        return packet.FingerState;
    case PacketValue::ButtonState:
        return packet.ButtonState;
    default:
        throw ETouchpad("Unknown touchpad packet value " + std::to_string(id));
    }
}

// How a touchpad makes its second button, for the window's hint on leaving the pad.
enum class TSecondButtonKind : std::uint8_t {
    sbButton,           // a right button of its own
    sbBottomRightClick, // a clickpad: a click in its bottom-right corner
    sbTwoFingerClick,   // a clickpad that clicks by finger count: a click with two fingers
};

// The touchpad as the pad source sees it: open and find the device, read its ranges, start and
// take it, and fetch one packet per report. Every failure throws ETouchpad with a clear text.
// Packets are announced through the packet handler, always on the UI thread.
class ITouchpadDevice {
public:
    virtual ~ITouchpadDevice() = default;

    virtual void ApiOpen() = 0;
    virtual void ApiStart() = 0;
    // Returns a handle for DeviceSelect; called with (0, 2, -1).
    virtual int ApiFindDevice(int first, int kind, int last) = 0;

    virtual void DeviceSelect(int handle) = 0;
    virtual std::int32_t DeviceReadProperty(int propertyId) = 0;
    // Loads the oldest undelivered packet into the packet values.
    virtual void DeviceFetchPacket() = 0;
    virtual void DeviceStart(int flags) = 0;
    virtual void DeviceStop() = 0;
    // Takes the device for this program alone (the desktop stops seeing it) and gives it back.
    virtual void DeviceAcquire() = 0;
    virtual void DeviceRelease() = 0;

    virtual std::int32_t PacketValue(int id) = 0;
    // Every contact of the current packet (loaded by DeviceFetchPacket), in slot order.
    virtual std::span<const TTouchContact> PacketContacts() const { return {}; }

    // Runs once per packet, on the UI thread, while the device is started.
    virtual void SetPacketHandler(std::function<void()> handler) = 0;
    // Runs once, on the UI thread, when the device stops working (unplugged); packets stop.
    virtual void SetFailureHandler(std::function<void(const std::string& message)> handler) = 0;
    // Runs once, on the UI thread, when a touchpad that ApiOpen could not open (none there, or
    // not readable) has come or become readable: ApiOpen then succeeds.
    virtual void SetArrivalHandler(std::function<void()> handler) { (void)handler; }
    // Runs on the UI thread while a touchpad recording is read behind the window (ApiOpen said so
    // and failed): the percentage read so far, 0..100, rising. Its end is told to the arrival
    // handler, after which ApiOpen succeeds or says what is wrong with the recording.
    virtual void SetLoadingHandler(std::function<void(int percent)> handler) { (void)handler; }

    // Valid once the device is open.
    virtual TSecondButtonKind SecondButtonKind() const { return TSecondButtonKind::sbButton; }
};
