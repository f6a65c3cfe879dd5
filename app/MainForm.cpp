#include "app/MainForm.h"

#include "app/ErrorBox.h"
#include "app/MidiStatusText.h"
#include "app/MpeController.h"
#include "base/MidiMessages.h"
#include "midi/MidiOutput.h"
#include "midi/MidiUtils.h"
#include "pad/PadMath.h"
#include "view/FramePacer.h"
#include "view/LevelGauge.h"
#include "view/PadImage.h"
#include "view/PadView.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cassert>
#include <exception>
#include <span>
#include <utility>

namespace {

constexpr int DefaultController = 1; // "001 - Modulation Wheel or Lever"
constexpr char KeyEnter = 13;
constexpr char KeyEscape = 27;

} // namespace

TMainForm::TMainForm(TPlatform platform, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      FPlatform(std::move(platform)) {
    assert(FPlatform.MidiOut && FPlatform.Touchpad && FPlatform.Cursor);
    FMidiDevices = std::make_unique<TMidiOutputDevices>(*FPlatform.MidiOut);
    FMidiOutput = std::make_unique<TMidiOutputPort>(*FMidiDevices);
    FMpe = new TMpeController(*FMidiOutput, this);

    CreateLayout();
    FMpe->OnVoicesChanged = [this] { DrawVoices(); };
    FLabelHints[0].Text = Label1->text();
    FLabelHints[1].Text = Label2->text();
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

    FPlatform.Touchpad->SetPacketHandler(
        [this](const TTouchpadPacket& packet) { Guarded([&] { SynDevicePacket(packet); }); });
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
    // Seen before the pad image's own handlers: whether this press's click may switch the pad on.
    if (watched == PadImage && (event->type() == QEvent::MouseButtonPress ||
                                event->type() == QEvent::MouseButtonDblClick)) {
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            FClickSwitchesOn = !PadEnabledCheck->isChecked();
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
        // The label says it short; the box's tooltip says it whole.
        QString tip = MidiConditionTip(problem);
        if (tip.isEmpty())
            tip = problem == TMidiOutCondition::mcNone ? QString::fromUtf8(e.what())
                                                       : MidiConditionText(problem);
        MidiEnabledCheck->setToolTip(tip);
    }

    // Touchpad; without one the pad works with the mouse only.
    try {
        Calibration = FPlatform.Touchpad->Open();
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
    PadNotes.Forget();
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

void TMainForm::PadEnabledCheckClick() {
    // A press held while the pad goes on or off is no click that switches it on: the pad left
    // with the button down (Escape, the right button, an error) stays off at its release.
    FClickSwitchesOn = false;
    FMpe->PadSwitched(PadEnabledCheck->isChecked(), PadSynCheck->isChecked());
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
        // How to play and how to stop follow the switch.
        ShowMidiStatus();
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
    if (std::exchange(FClickSwitchesOn, false))
        SetChecked(PadEnabledCheck, true);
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

void TMainForm::PlayPad(TPadEvent event, const TPadPosition& position) {
    PadPosition = position;
    UpdatePad(event);
}

void TMainForm::UpdatePad(TPadEvent event) {
    ClampPosition(PadPosition);
    DrawPad(event);
    if (FMpe->On()) {
        DrawVoices();
        return;
    }
    PadNotes.Play(event, PadPosition, ReadMapping(), *FMidiOutput);
}

void TMainForm::EndPadNotes() {
    if (!PadNotes.Holding())
        return;
    ClampPosition(PadPosition);
    PadNotes.End(PadPosition, ReadMapping(), *FMidiOutput);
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
        PadNotes.Forget();
    }
    FMpe->Apply(MpeSettings, XTuning);
    PadImage->ShowLayout(FMpe->On() ? TPadLayout::Of(MpeSettings, XTuning) : TPadLayout());
    DrawVoices();
}

void TMainForm::DrawVoices() {
    std::array<TMpeVoiceView, MpeMaxTouches> views;
    std::array<TPadVoice, MpeMaxTouches> voices;
    const int count = FMpe->On() ? FMpe->Voices().Views(views) : 0;
    for (int i = 0; i < count; ++i)
        voices[i] = PadVoice({views[i].X, views[i].Y, views[i].Z}, XTuning, views[i].Pitch);
    PadImage->ShowVoices(std::span(voices).first(static_cast<std::size_t>(count)));
}
