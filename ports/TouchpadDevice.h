#pragma once

#include <array>
#include <cstddef>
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

    std::span<const TTouchContact> ContactList() const {
        return {Contacts.data(), static_cast<std::size_t>(ContactCount)};
    }
};

// A rectangle of touchpad readings.
struct TTouchpadRect {
    std::int32_t Left = 0;
    std::int32_t Top = 0;
    std::int32_t Right = 0;
    std::int32_t Bottom = 0;
};

// The ranges of a touchpad's readings, given by the device when it is opened.
struct TTouchpadCalibration {
    std::int32_t ZLow = 0;  // pressure reading for Z = 0
    std::int32_t ZHigh = 0; // pressure reading for Z = 2 (halfway gives Z = 1)
    TTouchpadRect MapRect;  // X reading at left/right edge, Y reading at top/bottom edge
};

// How a touchpad makes its second button, for the window's hint on leaving the pad.
enum class TSecondButtonKind : std::uint8_t {
    sbButton,           // a right button of its own
    sbBottomRightClick, // a clickpad: a click in its bottom-right corner
    sbTwoFingerClick,   // a clickpad that clicks by finger count: a click with two fingers
};

// The touchpad as the pad source sees it: open it and learn its ranges, start and take it, and
// get its packets. Every failure throws ETouchpad with a clear text.
class ITouchpadDevice {
public:
    virtual ~ITouchpadDevice() = default;

    // Opens the touchpad (once; later calls find it open) and gives the ranges of its readings.
    // The device is left released.
    virtual TTouchpadCalibration Open() = 0;
    // Packets are delivered between Start and Stop.
    virtual void Start() = 0;
    virtual void Stop() = 0;
    // Takes the device for this program alone (the desktop stops seeing it) and gives it back.
    virtual void Acquire() = 0;
    virtual void Release() = 0;

    // Runs once per packet, in order, on the UI thread, while the device is started.
    virtual void SetPacketHandler(std::function<void(const TTouchpadPacket& packet)> handler) = 0;
    // Runs once, on the UI thread, when the device stops working (unplugged); packets stop.
    virtual void SetFailureHandler(std::function<void(const std::string& message)> handler) = 0;
    // Runs once, on the UI thread, when a touchpad that Open could not open (none there, or not
    // readable) has come or become readable: Open then succeeds.
    virtual void SetArrivalHandler(std::function<void()> handler) { (void)handler; }
    // Runs on the UI thread while a touchpad recording is read behind the window (Open said so and
    // failed): the percentage read so far, 0..100, rising. Its end is told to the arrival
    // handler, after which Open succeeds or says what is wrong with the recording.
    virtual void SetLoadingHandler(std::function<void(int percent)> handler) { (void)handler; }

    // Valid once the device is open.
    virtual TSecondButtonKind SecondButtonKind() const { return TSecondButtonKind::sbButton; }
};
