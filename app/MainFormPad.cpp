// The pad's sources: the mouse captured over the pad image and its handlers, the touchpad taken
// and its packets, and the centering spring.
#include "app/MainForm.h"

#include "app/MidiStatusText.h"
#include "app/MpeController.h"
#include "pad/PadMath.h"
#include "view/PadImage.h"

#include <QCheckBox>
#include <QCursor>

#include <array>
#include <cstddef>
#include <exception>
#include <span>
#include <stdexcept>
#include <utility>

// ---- Mouse pad ----

void TMainForm::StartMouseCapture() {
    FPlatform.Cursor->ShowCursor(false);
    FClip = FPlatform.Cursor->ClipCursor(*PadImage);
    if (FClip == TClipResult::crFailed) {
        // The click that switched the pad on played its press: its release goes out too, so that
        // no note is left sounding.
        if (FMousePressed) {
            FMousePressed = false;
            UpdatePad(peRelease);
        }
        throw std::runtime_error("ClipCursor failed");
    }
    FMouseCaptured = true;
    FPointerFollow.Start();
    FRestingPointer = PadImage->mapFromGlobal(QCursor::pos());
    if (FClip == TClipResult::crUnheld)
        ShowPointerNote(tr("The pointer cannot be held here"),
                        tr("This desktop offers no way to keep the pointer inside a window. The "
                           "pad plays while the pointer is over it, and stops at its edges."));
    else
        ShowPointerNote(QString());
    BindMouseDown();
    PadImage->OnMouseMove = [this](Qt::MouseButtons held, int x, int y) {
        Guarded([&] { PadImageMouseMove(held, x, y); });
    };
    PadImage->OnMouseUp = [this](Qt::MouseButton button, int x, int y) {
        Guarded([&] { PadImageMouseUp(button, x, y); });
    };
}

void TMainForm::BindMouseDown() {
    PadImage->OnMouseDown = [this](Qt::MouseButton button, int x, int y) {
        Guarded([&] { PadImageMouseDown(button, x, y); });
    };
}

void TMainForm::StopMouseCapture() {
    FMouseCaptured = false;
    FMousePressed = false;
    // A pointer that could not be held is free again anyway; a note of one that got away stays
    // until the next capture, so that it can be read.
    if (FClip == TClipResult::crUnheld)
        ShowPointerNote(QString());
    PadImage->OnMouseDown = nullptr;
    PadImage->OnMouseMove = nullptr;
    PadImage->OnMouseUp = nullptr;
    FPlatform.Cursor->FreeCursor();
    FPlatform.Cursor->ShowCursor(true);
}

bool TMainForm::MouseHandlersBound() const {
    return PadImage->OnMouseDown && PadImage->OnMouseMove && PadImage->OnMouseUp;
}

void TMainForm::PadImageMouseDown(Qt::MouseButton button, int x, int y) {
    FRestingPointer.reset();
    if (button == Qt::LeftButton) {
        FMousePressed = true;
        PlayMouse(pePress, x, y);
    } else if (button == Qt::RightButton) {
        SetChecked(PadEnabledCheck, false);
    }
}

void TMainForm::PadImageMouseMove(Qt::MouseButtons held, int x, int y) {
    if (std::exchange(FRestingPointer, std::nullopt) == QPoint(x, y))
        return; // the pointer has not moved since the pad went on
    PlayMouse(held.testFlag(Qt::LeftButton) ? peDrag : peMove, x, y);
}

void TMainForm::PadImageMouseUp(Qt::MouseButton button, int x, int y) {
    FRestingPointer.reset();
    if (button != Qt::LeftButton)
        return;
    FMousePressed = false;
    PlayMouse(peRelease, x, y);
}

void TMainForm::PlayMouse(TPadEvent event, int x, int y) {
    FollowPointer(x, y);
    PadPosition = PixelToPosition(x, y, PadImage->width(), PadImage->height());
    // The button is up, yet a note is held: its release went elsewhere (the grab was lost).
    if (event == peMove)
        EndPadNotes();
    PlayMouseVoice(event);
    UpdatePad(event);
}

void TMainForm::PlayMouseVoice(TPadEvent event) {
    // While the touchpad holds the pad its fingers play; a mouse there plays nothing.
    if (!FTouchpadEngaged || !PadEnabledCheck->isChecked())
        FMpe->MouseFrame(event, PadPosition);
}

void TMainForm::FollowPointer(int& x, int& y) {
    if (FMouseCaptured)
        FPointerFollow.Follow(x, y, PadImage->width(), PadImage->height());
}

void TMainForm::PadImageMouseLeave() {
    if (!FMouseCaptured)
        return;
    FPointerFollow.Left();
    // Where the pointer cannot be held, leaving is expected and already said.
    if (FClip == TClipResult::crHeld)
        ShowPointerNote(
            tr("Pointer not held: see the tooltip"),
            tr("The desktop let the pointer leave the pad while it was on; the pad goes on from "
               "where it was when the pointer comes back. On sway, add the line\n"
               "    seat * pointer_constraint enable\nto your config, ~/.config/sway/config (if "
               "you have none yet, copy /etc/sway/config there first: a config holding only "
               "this line would replace all of sway's own), and reload it (swaymsg reload): "
               "the pointer is held then."));
}

void TMainForm::ShowPointerNote(const QString& text, const QString& tip) {
    const TLabelText note{text, tip};
    if (FPointerNote == note)
        return;
    FPointerNote = note;
    ShowMidiStatus();
}

// ---- Touchpad ----

void TMainForm::ShowLeaveHint(TSecondButtonKind kind) {
    // Clickpads have no right button: say what stands for it on this one.
    switch (kind) {
    case TSecondButtonKind::sbButton:
        return;
    case TSecondButtonKind::sbBottomRightClick:
        FLabelHints[1].Text = tr("Escape or click bottom right: stop");
        FLabelHints[1].Tip = tr("Escape, the mouse's right button, or a click in the touchpad's "
                                "bottom-right corner switches the pad off");
        break;
    case TSecondButtonKind::sbTwoFingerClick:
        FLabelHints[1].Text = tr("Escape or a two-finger click: stop");
        FLabelHints[1].Tip = tr("Escape, the mouse's right button, or a click with two fingers on "
                                "the touchpad switches the pad off");
        break;
    }
    // Label2 shows the hint unless the MIDI status has something to say there.
    ShowMidiStatus();
}

void TMainForm::AcquireTouchpad() {
    TouchpadFollow.Acquire();
    FPlatform.Cursor->ShowCursor(false);
    FPlatform.Touchpad->Start();
    FPlatform.Touchpad->Acquire();
}

void TMainForm::ReleaseTouchpad() {
    // The cursor comes back even when the device refuses to let go.
    try {
        FPlatform.Touchpad->Release();
        FPlatform.Touchpad->Stop();
    } catch (...) {
        FPlatform.Cursor->ShowCursor(true);
        throw;
    }
    FPlatform.Cursor->ShowCursor(true);
}

void TMainForm::SynDevicePacket(const TTouchpadPacket& packet) {
    if (FMpe->On()) {
        std::array<TMpeTouch, MpeMaxTouches> touches;
        const std::size_t count = PacketTouches(packet, Calibration, touches);
        FMpe->TouchpadFrame(std::span(touches).first(count));
        DrawVoices();
    }
    const TTouchpadStep step =
        TouchpadFollow.Read(packet, Calibration, PadPosition, PadRelativeCheck->isChecked());
    PadPosition = step.Position;
    if (step.Plays)
        UpdatePad(step.Event);
    TouchpadFollow.Took(step);
    if (step.Leave)
        SetChecked(PadEnabledCheck, false);
}

void TMainForm::TouchpadFailed(const QString& message) {
    // The device is gone: switch the pad off (its release must not fail on a lost device) and
    // say so once.
    std::exception_ptr failure;
    try {
        if (PadEnabledCheck->isChecked() && FTouchpadEngaged)
            SetChecked(PadEnabledCheck, false);
    } catch (...) {
        failure = std::current_exception();
    }
    ShowError(message);
    if (failure)
        std::rethrow_exception(failure);
}

void TMainForm::TouchpadLoading(int percent) {
    // The option, greyed until the recording is read, says how far the reading is.
    PadSynCheck->setText(RecordingProgressText(percent));
}

void TMainForm::TouchpadArrived() {
    // A touchpad that could not be read at the start can be now (plugged in, a udev rule
    // applied, a recording read): it is offered as at a start with it, without a restart.
    PadSynCheck->setText(FPadSynCaption);
    if (PadSynCheck->isEnabled())
        return;
    try {
        Calibration = FPlatform.Touchpad->Open();
    } catch (const std::exception& e) {
        PadSynCheck->setToolTip(QString::fromUtf8(e.what()));
        return;
    }
    ShowLeaveHint(FPlatform.Touchpad->SecondButtonKind());
    PadSynCheck->setEnabled(true);
    PadSynCheck->setToolTip({});
    // Ticked, the default with a touchpad, unless a set-up said not; a pad playing with the mouse
    // is left playing.
    if (!PadEnabledCheck->isChecked())
        SetChecked(PadSynCheck, TouchpadWanted);
}

// ---- Centering spring ----

void TMainForm::PadCenteringTimerTimer() {
    if (TouchpadFollow.Touching())
        return;
    CenteringStep(PadPosition, XCenterCheck->isChecked(), YCenterCheck->isChecked());
    UpdatePad(peMove);
}
