#include "app/MainForm.h"

#include "app/ErrorBox.h"
#include "app/MidiStatusText.h"
#include "app/MpeController.h"
#include "base/MidiMessages.h"
#include "midi/MidiOutput.h"
#include "midi/MidiUtils.h"
#include "pad/PadMath.h"
#include "pad/Touchpad.h"
#include "view/FramePacer.h"
#include "view/LevelGauge.h"
#include "view/PadImage.h"
#include "view/PadView.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cassert>
#include <exception>
#include <span>
#include <stdexcept>
#include <utility>

namespace {

constexpr int DefaultController = 1; // "001 - Modulation Wheel or Lever"
constexpr char KeyEnter = 13;
constexpr char KeyEscape = 27;
// Appended to a device's line once its port has gone; the line keeps its place.
constexpr char GoneMark[] = " (gone)";

} // namespace

TMainForm::TMainForm(TPlatform platform, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      FPlatform(std::move(platform)) {
    assert(FPlatform.MidiOut && FPlatform.Touchpad && FPlatform.Cursor);
    FMidiOutput = std::make_unique<TMidiOutputPort>(*FPlatform.MidiOut);
    FMpe = new TMpeController(*FMidiOutput, this);

    CreateLayout();
    FMpe->OnVoicesChanged = [this] { DrawVoices(); };
    FLabelHints[0] = Label1->text();
    FLabelHints[1] = Label2->text();
    FPadSynCaption = PadSynCheck->text();
    // DrawPad only marks the picture and the gauges; they reach the screen at its pace.
    new TFramePacer(*this);
    BindHandlers();
    PadEnabledCheck->setFocus();

    Guarded([this] { FormCreate(); });
    ShowMidiStatus();
    // The service tells of changes on a thread of its own; they are handled here, in turn.
    FPlatform.MidiOut->SetChangeHandler([this] {
        QMetaObject::invokeMethod(
            this, [this] { Guarded([this] { MidiServiceChanged(); }); }, Qt::QueuedConnection);
    });
}

TMainForm::~TMainForm() {
    FPlatform.MidiOut->SetChangeHandler(nullptr);
    if (!FDestroyed)
        Guarded([this] { FormDestroy(); });
}

void TMainForm::BindHandlers() {
    for (QCheckBox* box : {MidiEnabledCheck, PadEnabledCheck, PadSynCheck, PadRelativeCheck})
        connect(box, &QCheckBox::toggled, this,
                [this, box] { Guarded([this, box] { RunClickHandler(box); }); });
    connect(MidiDeviceCombo, &QComboBox::activated, this,
            [this] { Guarded([this] { MidiDeviceComboClick(); }); });
    connect(MidiAllNotesOffButton, &QPushButton::clicked, this,
            [this] { Guarded([this] { MidiAllNotesOffButtonClick(); }); });
    connect(MidiResetControllersButton, &QPushButton::clicked, this,
            [this] { Guarded([this] { MidiResetControllersButtonClick(); }); });
    connect(PadCenteringTimer, &QTimer::timeout, this,
            [this] { Guarded([this] { PadCenteringTimerTimer(); }); });

    PadImage->OnClick = [this] { Guarded([this] { PadImageClick(); }); };
    // A press on the pad image while the mouse is not captured (the pad off, or on with the
    // touchpad) plays a note whose release no handler plays: it ends here, not at whatever
    // touchpad packet comes next.
    PadImage->OnReleaseNotPlayed = [this] { Guarded([this] { EndPadNotes(); }); };
    // Only the button-down handler is bound until the first StopMouseCapture.
    BindMouseDown();

    FPlatform.Touchpad->SetPacketHandler([this] { Guarded([this] { SynDevicePacket(); }); });
    FPlatform.Touchpad->SetFailureHandler([this](const std::string& message) {
        Guarded([&] { TouchpadFailed(QString::fromStdString(message)); });
    });
    FPlatform.Touchpad->SetArrivalHandler([this] { Guarded([this] { TouchpadArrived(); }); });
    FPlatform.Touchpad->SetLoadingHandler(
        [this](int percent) { Guarded([&] { TouchpadLoading(percent); }); });
    qApp->installEventFilter(this);
}

void TMainForm::RunClickHandler(QCheckBox* box) {
    if (box == MidiEnabledCheck)
        MidiEnabledCheckClick();
    else if (box == PadEnabledCheck)
        PadEnabledCheckClick();
    else if (box == PadSynCheck || box == PadRelativeCheck)
        PadSynCheckClick();
}

void TMainForm::SetChecked(QCheckBox* box, bool checked) {
    if (box->isChecked() == checked)
        return;
    {
        // The handler runs here, unguarded, so that what it throws reaches this caller.
        const QSignalBlocker blocker(box);
        box->setChecked(checked);
    }
    RunClickHandler(box);
}

void TMainForm::ShowError(const QString& message) {
    // The box takes the button's release if it comes while the box is up.
    EndPadNotes();
    if (FPlatform.ErrorBox)
        FPlatform.ErrorBox(message);
    else
        ShowErrorBox(this, message);
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == PadImage && event->type() == QEvent::Leave) {
        Guarded([this] { PadImageMouseLeave(); });
        return false;
    }
    // Key preview: Enter and Escape act anywhere in the window, and the focused control still
    // gets the key. A key travels up the parents; handle it once, at the focused widget.
    if (event->type() != QEvent::KeyPress)
        return false;
    QWidget* focused = focusWidget() ? focusWidget() : this;
    if (watched != focused)
        return false;
    const auto* keyEvent = static_cast<QKeyEvent*>(event);
    char key = 0;
    switch (keyEvent->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // A focused push button takes Enter for itself.
        if (qobject_cast<QPushButton*>(focused) == nullptr)
            key = KeyEnter;
        break;
    case Qt::Key_Escape:
        key = KeyEscape;
        break;
    default:
        break;
    }
    if (key != 0)
        Guarded([this, key] { FormKeyPress(key); });
    return false;
}

void TMainForm::closeEvent(QCloseEvent* event) {
    // Give back the pad and close the MIDI device while the window still stands.
    if (!FDestroyed) {
        FDestroyed = true;
        Guarded([this] { FormDestroy(); });
    }
    event->accept();
}

// ---- Start-up and shut-down ----

void TMainForm::FormCreate() {
    // MIDI output; a missing device switches the feature off without a message.
    try {
        QStringList devices;
        ListMidiOutputDevices(*FPlatform.MidiOut, devices);
        MidiDeviceCombo->addItems(devices);
        MidiDeviceCombo->setCurrentIndex(0);
        SetChecked(MidiEnabledCheck, true);
    } catch (const std::exception& e) {
        MidiEnabledCheck->setEnabled(false);
        const TMidiOutCondition problem = FPlatform.MidiOut->MidiSystemProblem();
        MidiEnabledCheck->setToolTip(problem == TMidiOutCondition::mcNone
                                         ? QString::fromUtf8(e.what())
                                         : MidiConditionText(problem));
    }

    // Touchpad; without one the pad works with the mouse only.
    try {
        TTouchpadCalibration record;
        ReadTouchpadCalibration(*FPlatform.Touchpad, record);
        Calibration = record;
        ShowLeaveHint(FPlatform.Touchpad->SecondButtonKind());
    } catch (const std::exception& e) {
        SetChecked(PadSynCheck, false);
        PadSynCheck->setEnabled(false);
        PadSynCheck->setToolTip(QString::fromUtf8(e.what()));
    }

    for (const TAxisGroup& axis : AxisGroups) {
        QStringList names;
        ListControllerNames(names);
        (this->*axis.Controller)->addItems(names);
        (this->*axis.Controller)->setCurrentIndex(DefaultController);
    }
    PadPosition = {0.5, 0.5, 0.5};
    XHeldNote = {};
    YHeldNote = {};
    DrawPad(peMove);
}

void TMainForm::FormDestroy() {
    SetChecked(PadEnabledCheck, false);
    SetChecked(MidiEnabledCheck, false);
}

// ---- Panel ----

void TMainForm::FormKeyPress(char key) {
    if (key == KeyEnter)
        SetChecked(PadEnabledCheck, true);
    else if (key == KeyEscape)
        SetChecked(PadEnabledCheck, false);
}

void TMainForm::MidiEnabledCheckClick() {
    const unsigned command = ++FMidiCommands;
    const auto follow = qScopeGuard([this] {
        FMpe->FollowOutput();
        ShowMidiStatus();
    });
    if (!MidiEnabledCheck->isChecked())
        FMpe->EndAll(true);
    FMidiOutput->SetActive(MidiEnabledCheck->isChecked());
    FollowMidiPanel(command);
}

void TMainForm::MidiDeviceComboClick() {
    const unsigned command = ++FMidiCommands;
    const auto follow = qScopeGuard([this] {
        FMpe->FollowOutput();
        ShowMidiStatus();
    });
    if (MidiDeviceCombo->currentIndex() != FMidiOutput->PortId())
        FMpe->EndAll(true);
    FMidiOutput->SetPortId(MidiDeviceCombo->currentIndex());
    FollowMidiPanel(command);
}

void TMainForm::MidiServiceChanged() {
    if (FDestroyed)
        return;
    FollowMidiDevices();
    ShowMidiStatus();
}

void TMainForm::FollowMidiDevices() {
    IMidiOutService& service = *FPlatform.MidiOut;
    QStringList names;
    ListMidiOutputDevices(service, names);
    for (int id = 0; id < names.size(); ++id) {
        const QString text = service.DevicePresent(id) ? names[id] : names[id] + tr(GoneMark);
        if (id >= MidiDeviceCombo->count())
            MidiDeviceCombo->addItem(text);
        else if (MidiDeviceCombo->itemText(id) != text)
            MidiDeviceCombo->setItemText(id, text);
    }
    // A MIDI system that came after the start: the box becomes usable, and the output goes on as
    // the box says, silently, as at the start.
    if (!MidiEnabledCheck->isEnabled() && MidiDeviceCombo->count() > 0) {
        MidiEnabledCheck->setEnabled(true);
        MidiEnabledCheck->setToolTip(QString());
        if (MidiDeviceCombo->currentIndex() < 0)
            MidiDeviceCombo->setCurrentIndex(0);
        if (MidiEnabledCheck->isChecked() && !FMidiOutput->Active()) {
            try {
                FMidiOutput->SetPortId(MidiDeviceCombo->currentIndex());
                FMidiOutput->SetActive(true);
                FMpe->FollowOutput();
            } catch (const EMidiOutputPort&) {
                MidiEnabledCheck->setEnabled(false); // still nothing to open: as before
            }
        }
    }
}

void TMainForm::ShowMidiStatus() {
    IMidiOutService& service = *FPlatform.MidiOut;
    TMidiStatusText status;
    if (!MidiEnabledCheck->isEnabled())
        status = NoMidiOutputText(service.MidiSystemProblem());
    else if (FMidiOutput->Active())
        status = MidiStatusText(service.Status(FMidiOutput->DeviceHandle()));
    QLabel* labels[2] = {Label1, Label2};
    const QString hint2 = FPointerNote.isEmpty() ? FLabelHints[1] : FPointerNote;
    const QString texts[2] = {status.Route.isEmpty() ? FLabelHints[0] : status.Route,
                              status.Condition.isEmpty() ? hint2 : status.Condition};
    const QString tips[2] = {FLabelTips[0], FPointerNote.isEmpty() ? FLabelTips[1] : FPointerTip};
    // A status longer than the label is cut short with an ellipsis; its tooltip gives it whole.
    for (int i = 0; i < 2; ++i) {
        const QString shown =
            labels[i]->fontMetrics().elidedText(texts[i], Qt::ElideRight, labels[i]->width());
        labels[i]->setText(shown);
        labels[i]->setToolTip(shown == texts[i]   ? tips[i]
                              : tips[i].isEmpty() ? texts[i]
                                                  : texts[i] + QStringLiteral("\n\n") + tips[i]);
    }
}

void TMainForm::FollowMidiPanel(unsigned command) {
    // Closing a device lets pending input run. A panel command handled meanwhile found the port
    // still closing and was lost on it: bring the port to what the panel now shows.
    while (command != FMidiCommands) {
        command = FMidiCommands;
        const int deviceId = MidiDeviceCombo->currentIndex();
        FMpe->EndAll(true);
        if (deviceId >= 0 && deviceId != FMidiOutput->PortId())
            FMidiOutput->SetPortId(deviceId);
        if (FMidiOutput->Active() != MidiEnabledCheck->isChecked())
            FMidiOutput->SetActive(MidiEnabledCheck->isChecked());
    }
}

void TMainForm::MidiAllNotesOffButtonClick() {
    FMpe->EndAll(true);
    FMidiOutput->AllNotesOff();
}

void TMainForm::MidiResetControllersButtonClick() {
    FMidiOutput->ResetControllers();
    FMpe->ResetControllers();
}

void TMainForm::PadEnabledCheckClick() {
    // The pad going on or off ends the voices, the mouse's too: the touchpad's contacts and the
    // mouse's button are followed afresh.
    if (FMpe->On() && (!PadEnabledCheck->isChecked() || PadSynCheck->isChecked()))
        FMpe->EndAll(false);
    try {
        if (PadEnabledCheck->isChecked()) {
            FTouchpadEngaged = PadSynCheck->isChecked();
            if (FTouchpadEngaged)
                AcquireTouchpad();
            else
                StartMouseCapture();
        } else {
            // Switching off plays no release, and none may come (the mouse handlers are
            // unbound, the touchpad is given back): the notes the pad holds end here.
            const auto endNotes = qScopeGuard([this] { EndPadNotes(); });
            if (FTouchpadEngaged)
                ReleaseTouchpad();
            else
                StopMouseCapture();
        }
    } catch (...) {
        // Switching on failed: unchecking gives back the same source (showing and freeing the
        // cursor). Should that throw too, its exception is the one passed on.
        SetChecked(PadEnabledCheck, false);
        throw;
    }
}

void TMainForm::PadSynCheckClick() {
    // The touchpad-only controls follow the option even when giving the source back fails.
    std::exception_ptr failure;
    try {
        SetChecked(PadEnabledCheck, false);
    } catch (...) {
        failure = std::current_exception();
    }
    const bool touchpad = PadSynCheck->isChecked();
    PadRelativeCheck->setEnabled(touchpad);
    for (const TAxisGroup& axis : AxisGroups)
        if (axis.Center)
            (this->*axis.Center)->setEnabled(touchpad);
    if (!touchpad)
        PadCenteringTimer->stop();
    else if (!PadCenteringTimer->isActive())
        PadCenteringTimer->start();
    if (failure)
        std::rethrow_exception(failure);
}

void TMainForm::PadImageClick() {
    SetChecked(PadEnabledCheck, true);
}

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
        FollowPointer(x, y);
        PadPosition = PixelToPosition(x, y, PadImage->width(), PadImage->height());
        FMousePressed = true;
        PlayMouseVoice(pePress);
        UpdatePad(pePress);
    } else if (button == Qt::RightButton) {
        SetChecked(PadEnabledCheck, false);
    }
}

void TMainForm::PlayMouseVoice(TPadEvent event) {
    // While the touchpad holds the pad its fingers play; a mouse there plays nothing.
    if (!FTouchpadEngaged || !PadEnabledCheck->isChecked())
        FMpe->MouseFrame(event, PadPosition);
}

void TMainForm::PadImageMouseMove(Qt::MouseButtons held, int x, int y) {
    if (std::exchange(FRestingPointer, std::nullopt) == QPoint(x, y))
        return; // the pointer has not moved since the pad went on
    FollowPointer(x, y);
    PadPosition = PixelToPosition(x, y, PadImage->width(), PadImage->height());
    // The button is up, yet a note is held: its release went elsewhere (the grab was lost).
    if (!held.testFlag(Qt::LeftButton))
        EndPadNotes();
    PlayMouseVoice(held.testFlag(Qt::LeftButton) ? peDrag : peMove);
    UpdatePad(held.testFlag(Qt::LeftButton) ? peDrag : peMove);
}

void TMainForm::PadImageMouseUp(Qt::MouseButton button, int x, int y) {
    FRestingPointer.reset();
    if (button != Qt::LeftButton)
        return;
    FollowPointer(x, y);
    PadPosition = PixelToPosition(x, y, PadImage->width(), PadImage->height());
    FMousePressed = false;
    PlayMouseVoice(peRelease);
    UpdatePad(peRelease);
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
            tr("Pointer not held. In sway's config: seat * pointer_constraint enable"),
            tr("The desktop let the pointer leave the pad while it was on; the pad goes on from "
               "where it was when the pointer comes back. On sway, add the line\n"
               "    seat * pointer_constraint enable\nto its config (~/.config/sway/config) and "
               "reload it (swaymsg reload): the pointer is held then."));
}

void TMainForm::ShowPointerNote(const QString& text, const QString& tip) {
    if (FPointerNote == text && FPointerTip == tip)
        return;
    FPointerNote = text;
    FPointerTip = tip;
    ShowMidiStatus();
}

// ---- Touchpad ----

void TMainForm::ShowLeaveHint(TSecondButtonKind kind) {
    // Clickpads have no right button: say what stands for it on this one.
    switch (kind) {
    case TSecondButtonKind::sbButton:
        return;
    case TSecondButtonKind::sbBottomRightClick:
        FLabelHints[1] = tr("Escape or click bottom right: stop");
        FLabelTips[1] = tr("Escape, the mouse's right button, or a click in the touchpad's "
                           "bottom-right corner switches the pad off");
        break;
    case TSecondButtonKind::sbTwoFingerClick:
        FLabelHints[1] = tr("Escape or a two-finger click: stop");
        FLabelTips[1] = tr("Escape, the mouse's right button, or a click with two fingers on "
                           "the touchpad switches the pad off");
        break;
    }
    // Label2 shows the hint unless the MIDI status has something to say there.
    ShowMidiStatus();
}

void TMainForm::AcquireTouchpad() {
    Touching = false;
    ButtonDown = true; // so the first packet with the button up releases a held note
    FPlatform.Cursor->ShowCursor(false);
    FPlatform.Touchpad->DeviceStart(0);
    FPlatform.Touchpad->DeviceAcquire();
}

void TMainForm::ReleaseTouchpad() {
    // The cursor comes back even when the device refuses to let go.
    try {
        FPlatform.Touchpad->DeviceRelease();
        FPlatform.Touchpad->DeviceStop();
    } catch (...) {
        FPlatform.Cursor->ShowCursor(true);
        throw;
    }
    FPlatform.Cursor->ShowCursor(true);
}

TPadPosition TMainForm::AbsolutePacketPosition() {
    ITouchpadDevice& device = *FPlatform.Touchpad;
    const std::int32_t x = device.PacketValue(PacketValue::X);
    const std::int32_t y = device.PacketValue(PacketValue::Y);
    const std::int32_t z = device.PacketValue(PacketValue::Z);
    return AbsoluteTouchpadPosition(Calibration, x, y, z);
}

TPadPosition TMainForm::RelativePacketPosition() {
    ITouchpadDevice& device = *FPlatform.Touchpad;
    const std::int32_t dx = device.PacketValue(PacketValue::XDelta);
    const std::int32_t dy = device.PacketValue(PacketValue::YDelta);
    const std::int32_t z = device.PacketValue(PacketValue::Z);
    return RelativeTouchpadPosition(Calibration, PadPosition, dx, dy, z);
}

void TMainForm::SynDevicePacket() {
    ITouchpadDevice& device = *FPlatform.Touchpad;
    device.DeviceFetchPacket();
    if (FMpe->On()) {
        FMpe->TouchpadFrame(device.PacketContacts(), Calibration);
        DrawVoices();
    }
    const std::int32_t finger = device.PacketValue(PacketValue::FingerState);
    const std::int32_t buttons = device.PacketValue(PacketValue::ButtonState);
    const bool touching = (finger & FingerPresent) != 0;
    const bool button = (buttons & PrimaryButton) != 0;

    if (PadRelativeCheck->isChecked()) {
        if (touching && Touching)
            PadPosition = RelativePacketPosition();
    } else if (touching) {
        PadPosition = AbsolutePacketPosition();
    }

    if (button && !ButtonDown)
        UpdatePad(pePress);
    else if (!button && ButtonDown)
        UpdatePad(peRelease);
    else if (touching)
        UpdatePad(button ? peDrag : peMove);

    Touching = touching;
    ButtonDown = button;
    if (buttons & SecondButton)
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
        TTouchpadCalibration record;
        ReadTouchpadCalibration(*FPlatform.Touchpad, record);
        Calibration = record;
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
    if (Touching)
        return;
    CenteringStep(PadPosition, XCenterCheck->isChecked(), YCenterCheck->isChecked());
    UpdatePad(peMove);
}

// ---- Mapping and view ----

TAxisMapping TMainForm::ReadAxis(const TAxisGroup& group) const {
    TAxisMapping axis;
    // The lists always hold a selection once started; before that, channel 1 and no controller.
    axis.Channel = std::clamp((this->*group.Channel)->currentIndex(), 0, MidiChannels - 1);
    axis.Note = group.FirstIsNote && (this->*group.First)->isChecked();
    axis.Pitch = (this->*group.Pitch)->isChecked();
    axis.Controller = (this->*group.Controller)->currentIndex();
    axis.Control = (this->*group.Control)->isChecked() && axis.Controller >= 0 &&
                   axis.Controller < ControllerNameCount;
    axis.Tuning = this->*group.Tuning;
    return axis;
}

TPadMapping TMainForm::ReadMapping() const {
    TPadMapping mapping;
    for (const TAxisGroup& axis : AxisGroups)
        mapping.*axis.Mapping = ReadAxis(axis);
    mapping.ZVelocity = ZVelocityCheck->isChecked();
    return mapping;
}

void TMainForm::UpdatePad(TPadEvent event) {
    ClampPosition(PadPosition);
    DrawPad(event);
    if (FMpe->On()) {
        DrawVoices();
        return;
    }
    SendPadMessages(event, PadPosition, ReadMapping(), XHeldNote, YHeldNote, *FMidiOutput,
                    &BendRanges);
}

void TMainForm::EndPadNotes() {
    if (XHeldNote.Note == NoHeldNote && YHeldNote.Note == NoHeldNote)
        return;
    ClampPosition(PadPosition);
    EndHeldNotes(PadPosition, ReadMapping(), XHeldNote, YHeldNote, *FMidiOutput);
}

void TMainForm::DrawPad(TPadEvent event) {
    PadImage->ShowPad(PadPosition, event);
    for (const TAxisGroup& axis : AxisGroups)
        (this->*axis.Gauge)->setValue(GaugeLevel(PadPosition.*axis.Value));
}

// ---- Several fingers ----

void TMainForm::MpeSettingsChanged() {
    if (MpeSettings.Enabled && !FMpe->On()) {
        // The voices play in place of the axes: what the axes hold ends first.
        FMidiOutput->AllNotesOff();
        XHeldNote = THeldNote{};
        YHeldNote = THeldNote{};
    }
    FMpe->Apply(MpeSettings, XTuning);
    DrawVoices();
}

void TMainForm::DrawVoices() {
    std::array<TPadPosition, MpeMaxTouches> positions;
    const int count = FMpe->On() ? FMpe->Positions(positions) : 0;
    PadImage->ShowVoices(std::span(positions).first(static_cast<std::size_t>(count)));
}
