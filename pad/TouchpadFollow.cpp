#include "pad/TouchpadFollow.h"

#include "platform/TouchpadDevice.h"

void TTouchpadFollow::Acquire() {
    FTouching = false;
    FButtonDown = true;
}

TTouchpadStep TTouchpadFollow::Read(std::int32_t finger, std::int32_t buttons,
                                    bool relative) const {
    TTouchpadStep step;
    step.Touching = (finger & FingerPresent) != 0;
    step.ButtonDown = (buttons & PrimaryButton) != 0;
    if (relative) {
        if (step.Touching && FTouching)
            step.Move = TTouchpadStep::tmRelative;
    } else if (step.Touching) {
        step.Move = TTouchpadStep::tmAbsolute;
    }

    step.Plays = true;
    if (step.ButtonDown && !FButtonDown)
        step.Event = pePress;
    else if (!step.ButtonDown && FButtonDown)
        step.Event = peRelease;
    else if (step.Touching)
        step.Event = step.ButtonDown ? peDrag : peMove;
    else
        step.Plays = false;

    step.Leave = (buttons & SecondButton) != 0;
    return step;
}

void TTouchpadFollow::Took(const TTouchpadStep& step) {
    FTouching = step.Touching;
    FButtonDown = step.ButtonDown;
}
