/*
 * Turns touchpad packets into pad steps by comparing each with the finger and button state of the
 * last step taken. Read works out the step without changing anything, and Took then stores its
 * state, so each played step must reach Took before the next Read. PacketTouches is separate and
 * keeps no state between packets.
 */
#include "pad/TouchpadFollow.h"

#include "pad/PadMath.h"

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

    // A button change is tested before the finger, so a press or release plays even with no finger
    // on the pad, and a packet that also moves the point plays as the press or release.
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

TTouchpadStep TTouchpadFollow::Read(const TTouchpadPacket& packet,
                                    const TTouchpadCalibration& calibration,
                                    const TPadPosition& current, bool relative) const {
    TTouchpadStep step = Read(packet.FingerState, packet.ButtonState, relative);
    switch (step.Move) {
    case TTouchpadStep::tmNone:
        // Keeps the point, so a release after the finger has lifted plays where the pad already
        // was.
        step.Position = current;
        break;
    case TTouchpadStep::tmAbsolute:
        step.Position = AbsoluteTouchpadPosition(calibration, packet.X, packet.Y, packet.Z);
        break;
    case TTouchpadStep::tmRelative:
        step.Position =
            RelativeTouchpadPosition(calibration, current, packet.XDelta, packet.YDelta, packet.Z);
        break;
    }
    return step;
}

void TTouchpadFollow::Took(const TTouchpadStep& step) {
    // A step that is read but not passed here leaves the next packet compared with the older
    // state, so a button change would show up again.
    FTouching = step.Touching;
    FButtonDown = step.ButtonDown;
}

std::size_t PacketTouches(const TTouchpadPacket& packet, const TTouchpadCalibration& calibration,
                          std::span<TMpeTouch, MpeMaxTouches> touches) {
    std::size_t count = 0;
    for (const TTouchContact& contact : packet.ContactList()) {
        if (count == touches.size())
            break;
        TPadPosition position =
            AbsoluteTouchpadPosition(calibration, contact.X, contact.Y, contact.Z);
        // Z can reach 2 at ZHigh, and contacts may lie outside the mapped rectangle.
        ClampPosition(position);
        touches[count++] = {contact.Slot,
                            position.X,
                            position.Y,
                            position.Z,
                            contact.Kind == TContactKind::ckFinger,
                            false};
    }
    return count;
}
