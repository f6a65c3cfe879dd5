/*
 * Chooses the button that a clickpad press stands for, by the number of fingers or by where they
 * lie. Buttons asks when BTN_LEFT goes down and keeps the answer until the next press.
 */
#include "platform/evdev/SoftButtons.h"

#include <bit>

TSoftButtons::TSoftButtons(const TTouchpadLayout& layout)
    : FSoftButtons(layout.SoftButtons), FClickByFingerCount(layout.ClickByFingerCount),
      FPointer(layout.Protocol == TContactProtocol::cpPointer),
      FButtonAreaTop(layout.ButtonAreaTop), FMiddleAreaLeft(layout.MiddleAreaLeft),
      FRightAreaLeft(layout.RightAreaLeft) {}

// What a BTN_LEFT press that begins now stands for.
std::int32_t TSoftButtons::ClickButton(const TContactTracker& contacts, int fingers) const {
    if (!FSoftButtons)
        return PrimaryButton;
    if (FClickByFingerCount) {
        // Except with the pointer protocol, the count passed in is replaced by the active contacts
        // that do not rest: three contacts, one of them resting, make 2 and so the second button.
        if (!FPointer) {
            fingers = 0;
            for (std::uint32_t left = contacts.Active(); left != 0; left &= left - 1)
                fingers += !contacts.Contact(std::countr_zero(left)).Resting;
        }
        return fingers == 2 ? SecondButton : fingers >= 3 ? MiddleButton : PrimaryButton;
    }
    bool inLeft = false;
    bool inMiddle = false;
    bool inRight = false;
    for (std::uint32_t left = contacts.Active(); left != 0; left &= left - 1) {
        const TTrackedContact& contact = contacts.Contact(std::countr_zero(left));
        // Contacts above the button area have no say; if all are there, the press is the primary
        // button.
        if (contact.Y < FButtonAreaTop)
            continue;
        if (contact.X >= FRightAreaLeft)
            inRight = true;
        else if (contact.X >= FMiddleAreaLeft)
            inMiddle = true;
        else
            inLeft = true;
    }
    if (inMiddle || (inLeft && inRight))
        return MiddleButton;
    return inRight ? SecondButton : PrimaryButton;
}
