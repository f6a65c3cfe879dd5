#pragma once

#include "platform/evdev/InputDescription.h"

#include <linux/input.h>

#include <cstdint>
#include <string>

// The declared range of one axis (min..max of its absinfo); Resolution in units per mm, 0 when
// the device does not say.
struct TTouchpadAxisRange {
    bool Present = false;
    std::int32_t Minimum = 0;
    std::int32_t Maximum = 0;
    std::int32_t Resolution = 0;
};

// How the device reports its contacts.
enum class TContactProtocol : std::uint8_t {
    cpPointer, // the single-touch pointer ABS_X/ABS_Y only (no MT, or semi-MT bounding boxes)
    cpSlots,   // MT protocol B: ABS_MT_SLOT and tracking ids
    cpReports, // MT protocol A: anonymous contacts, each ended by SYN_MT_REPORT
};

// Where Z comes from.
enum class TPressureSource : std::uint8_t {
    psNone,      // neither pressure nor contact size: 1 while touching
    psPressure,  // ABS_MT_PRESSURE of the playing contact, or ABS_PRESSURE
    psTouchSize, // ABS_MT_TOUCH_MAJOR of the playing contact
};

// What the decoder needs to know about a touchpad: the axes positions come in, the pressure
// reading and its calibration, and the clickpad's button areas. Made from the device's
// description by TouchpadLayoutOf; the defaults decode the single-touch pointer as it comes.
struct TTouchpadLayout {
    TTouchpadAxisRange X; // the axes the positions are read from (MT axes with MT protocols)
    TTouchpadAxisRange Y;
    TTouchpadAxisRange Pressure; // the axis of the Z reading (pressure or contact size)
    TContactProtocol Protocol = TContactProtocol::cpPointer;
    TPressureSource PressureSource = TPressureSource::psPressure;
    bool MtPressure = false; // psPressure from ABS_MT_PRESSURE rather than ABS_PRESSURE
    // The Z calibration: the reading of a typical touch on this make (where Z starts; the pad's
    // own typical touch is learnt from its touches) and how much firmer a firm press reads.
    // FirmStep 0: none; Z is the raw reading on the declared range.
    std::int32_t PressureTypical = 0;
    std::int32_t PressureFirmStep = 0;

    // Clickpads (INPUT_PROP_BUTTONPAD) without a BTN_RIGHT of their own: the second button is
    // made from where the fingers are (bottom software-button area) or how many press
    // (click-by-finger-count pads).
    bool SoftButtons = false;
    bool ClickByFingerCount = false;
    std::int32_t ButtonAreaTop = 0;  // Y at and below which the bottom button area lies
    std::int32_t MiddleAreaLeft = 0; // X from which a press is the middle button...
    std::int32_t RightAreaLeft = 0;  // ...and from which it is the second button
    std::int32_t ThumbMoveLimit = 0; // a resting contact that moves further is a finger
    // A clickpad's contacts may rest in the button area as thumbs.
    bool RestingThumbs = false;
};

// The layout of a touchpad from its description: the contact protocol, the calibration of Z
// for its make (see TouchpadLayout.cpp) and the clickpad's button areas, as libinput makes them.
TTouchpadLayout TouchpadLayoutOf(const TInputDescription& description);

// A calibrated Z reading is Z in thousandths: 1000 is a firm press.
constexpr std::int32_t ZPerMille = 1000;

// What makes the layout unusable ("the X range 10..5 is backwards (minimum above maximum)"),
// or empty when it is fine: the positions and Z need non-empty ranges whose width fits the
// pad's 32-bit arithmetic.
std::string LayoutProblem(const TTouchpadLayout& layout);

// The Z readings at which Z is 0 and 2 (so that their middle, a firm press, gives 1): 0 and 2000
// where the decoder calibrates Z (it reads Z in thousandths), the declared range where the
// layout has no calibration, 0 and 2 (a touch reads 1) without a Z axis.
std::int32_t ZLowOf(const TTouchpadLayout& layout);
std::int32_t ZHighOf(const TTouchpadLayout& layout);
