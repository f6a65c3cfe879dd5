#include "app/MainForm.h"

#include "app/ErrorBox.h"
#include "midi/MidiMessages.h"
#include "midi/MidiOutput.h"
#include "midi/MidiUtils.h"
#include "pad/PadMath.h"
#include "pad/Touchpad.h"
#include "view/PadImage.h"
#include "view/PadView.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cassert>
#include <exception>
#include <stdexcept>

namespace {

constexpr int ClientWidth = 617;
constexpr int ClientHeight = 486;
constexpr int CenteringInterval = 10; // ms
constexpr int DefaultController = 1;  // "001 - Modulation Wheel or Lever"
constexpr char KeyEnter = 13;
constexpr char KeyEscape = 27;

// Tahoma 8 pt, or a family of near its width: the layout is in fixed pixels, and the wider
// default sans-serif faces would cut the captions short.
QFont WindowFont() {
    for (const char* family : {"Tahoma", "Liberation Sans", "Arimo", "Arial"})
        if (QFontDatabase::hasFamily(QLatin1String(family)))
            return QFont(QLatin1String(family), 8);
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    return font;
}

QCheckBox* NewCheck(QWidget* parent, const QString& caption, QRect place, bool checked) {
    auto* box = new QCheckBox(caption, parent);
    box->setGeometry(place);
    box->setChecked(checked);
    return box;
}

QComboBox* NewList(QWidget* parent, QRect place) {
    auto* list = new QComboBox(parent);
    list->setEditable(false);
    list->setGeometry(place);
    return list;
}

} // namespace

TMainForm::TMainForm(TPlatform platform, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      FPlatform(std::move(platform)) {
    assert(FPlatform.MidiOut && FPlatform.Touchpad && FPlatform.Cursor);
    FMidiOutput = std::make_unique<TMidiOutputPort>(*FPlatform.MidiOut);

    setWindowTitle(QStringLiteral("Halumo"));
    setFont(WindowFont());
    setFixedSize(ClientWidth, ClientHeight);
    move(0, 0);

    CreateControls();
    SetTabOrder();
    BindHandlers();
    PadEnabledCheck->setFocus();

    Guarded([this] { FormCreate(); });
}

TMainForm::~TMainForm() {
    if (!FDestroyed)
        Guarded([this] { FormDestroy(); });
}

void TMainForm::CreateControls() {
    MidiEnabledCheck = NewCheck(this, tr("Enable MIDI output:"), {8, 8, 193, 17}, false);
    MidiDeviceCombo = NewList(this, {8, 25, 193, 21});
    MidiAllNotesOffButton = new QPushButton(tr("All Notes &Off"), this);
    MidiAllNotesOffButton->setGeometry(56, 56, 97, 25);
    MidiResetControllersButton = new QPushButton(tr("&Reset Controllers"), this);
    MidiResetControllersButton->setGeometry(56, 96, 97, 25);
    // A focused button takes Enter and presses itself.
    MidiAllNotesOffButton->setAutoDefault(true);
    MidiResetControllersButton->setAutoDefault(true);

    PadImage = new TPadImage(this);
    PadImage->setGeometry(208, 8, PadWidth, PadHeight);

    PadEnabledCheck = NewCheck(this, tr("Enable pad (ENTER/ESC)"), {416, 317, 193, 17}, false);
    QFont bold = PadEnabledCheck->font();
    bold.setBold(true);
    PadEnabledCheck->setFont(bold);
    PadSynCheck =
        NewCheck(this, QStringLiteral("Use Synaptics TouchPad\u2122"), {416, 341, 193, 17}, true);
    PadRelativeCheck = NewCheck(this, tr("Relative"), {416, 365, 193, 17}, true);

    XAxisGroup = new QGroupBox(tr("X Axis"), this);
    XAxisGroup->setGeometry(208, 311, 193, 167);
    YAxisGroup = new QGroupBox(tr("Y Axis"), this);
    YAxisGroup->setGeometry(8, 141, 193, 169);
    ZAxisGroup = new QGroupBox(tr("Z Axis"), this);
    ZAxisGroup->setGeometry(8, 311, 193, 167);

    CreateAxisGroup(XAxisGroup, XChannelLabel, XChannelCombo, XNoteCheck, tr("Note (CLICK)"),
                    XPitchCheck, XControlCheck, XControlCombo, &XCenterCheck, XGauge);
    CreateAxisGroup(YAxisGroup, YChannelLabel, YChannelCombo, YNoteCheck, tr("Note (CLICK)"),
                    YPitchCheck, YControlCheck, YControlCombo, &YCenterCheck, YGauge);
    CreateAxisGroup(ZAxisGroup, ZChannelLabel, ZChannelCombo, ZVelocityCheck, tr("Velocity"),
                    ZPitchCheck, ZControlCheck, ZControlCombo, nullptr, ZGauge);
    XPitchCheck->setChecked(true);
    YControlCheck->setChecked(true);
    ZVelocityCheck->setChecked(true);

    Label1 = new QLabel(tr("Enter or a click on the pad: play"), this);
    Label1->setGeometry(416, 437, 193, 17);
    Label2 = new QLabel(tr("Escape or the right button: stop"), this);
    Label2->setGeometry(416, 461, 193, 17);
    for (QLabel* label : {Label1, Label2})
        label->setAlignment(Qt::AlignCenter);

    PadCenteringTimer = new QTimer(this);
    PadCenteringTimer->setInterval(CenteringInterval);
    PadCenteringTimer->setTimerType(Qt::PreciseTimer);
    PadCenteringTimer->start();
}

void TMainForm::CreateAxisGroup(QGroupBox* group, QLabel*& channelLabel, QComboBox*& channel,
                                QCheckBox*& first, const QString& firstCaption, QCheckBox*& pitch,
                                QCheckBox*& control, QComboBox*& controller, QCheckBox** center,
                                QProgressBar*& gauge) {
    channelLabel = new QLabel(tr("MIDI channel:"), group);
    channelLabel->setGeometry(8, 19, 67, 13);
    channel = NewList(group, {104, 16, 49, 21});
    for (int i = 1; i <= MidiChannels; ++i)
        channel->addItem(QString::number(i));
    channel->setCurrentIndex(0);
    first = NewCheck(group, firstCaption, {8, 40, 81, 17}, false);
    // Where the face is wider than Tahoma, let the caption use the gap before "Pitch wheel".
    first->resize(std::clamp(first->sizeHint().width(), 81, 104 - 8 - 2), 17);
    pitch = NewCheck(group, tr("Pitch wheel"), {104, 40, 81, 17}, false);
    control = NewCheck(group, tr("Control change:"), {8, 56, 137, 17}, false);
    controller = NewList(group, {8, 73, 177, 21});
    controller->setMaxVisibleItems(16);
    if (center)
        *center = NewCheck(group, tr("Center"), {8, 104, 81, 17}, false);
    gauge = new QProgressBar(group);
    gauge->setGeometry(8, 136, 177, 20);
    gauge->setRange(0, MidiDataMax);
    gauge->setValue(0);
    gauge->setFormat(QStringLiteral("%p%"));
    gauge->setAlignment(Qt::AlignCenter);
}

void TMainForm::SetTabOrder() {
    // PadEnabledCheck first; then the X, Y and Z groups with their controls; then the panel.
    QList<QWidget*> chain{PadEnabledCheck};
    const auto addGroup = [&chain](QComboBox* channel, QCheckBox* first, QCheckBox* pitch,
                                   QCheckBox* control, QComboBox* controller, QCheckBox* center) {
        chain << channel << first << pitch << control << controller;
        if (center)
            chain << center;
    };
    addGroup(XChannelCombo, XNoteCheck, XPitchCheck, XControlCheck, XControlCombo, XCenterCheck);
    addGroup(YChannelCombo, YNoteCheck, YPitchCheck, YControlCheck, YControlCombo, YCenterCheck);
    addGroup(ZChannelCombo, ZVelocityCheck, ZPitchCheck, ZControlCheck, ZControlCombo, nullptr);
    chain << MidiEnabledCheck << MidiDeviceCombo << MidiAllNotesOffButton
          << MidiResetControllersButton << PadSynCheck << PadRelativeCheck;
    for (qsizetype i = 1; i < chain.size(); ++i)
        setTabOrder(chain[i - 1], chain[i]);
    for (QWidget* w : {static_cast<QWidget*>(PadImage), static_cast<QWidget*>(XGauge),
                       static_cast<QWidget*>(YGauge), static_cast<QWidget*>(ZGauge)})
        w->setFocusPolicy(Qt::NoFocus);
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
    // Only the button-down handler is bound until the first StopMouseCapture.
    BindMouseDown();

    FPlatform.Touchpad->SetPacketHandler([this] { Guarded([this] { SynDevicePacket(); }); });
    FPlatform.Touchpad->SetFailureHandler([this](const std::string& message) {
        Guarded([&] { TouchpadFailed(QString::fromStdString(message)); });
    });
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

template <typename F> void TMainForm::Guarded(F&& body) {
    try {
        body();
    } catch (const std::exception& e) {
        ShowError(QString::fromUtf8(e.what()));
    } catch (...) {
        ShowError(tr("Unexpected error"));
    }
}

void TMainForm::ShowError(const QString& message) {
    if (FPlatform.ErrorBox)
        FPlatform.ErrorBox(message);
    else
        ShowErrorBox(this, message);
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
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
        MidiEnabledCheck->setToolTip(QString::fromUtf8(e.what()));
    }

    // Touchpad; without one the pad works with the mouse only.
    try {
        TTouchpadCalibration record;
        ReadTouchpadCalibration(*FPlatform.Touchpad, record);
        Calibration = record;
    } catch (const std::exception& e) {
        SetChecked(PadSynCheck, false);
        PadSynCheck->setEnabled(false);
        PadSynCheck->setToolTip(QString::fromUtf8(e.what()));
    }

    for (QComboBox* list : {XControlCombo, YControlCombo, ZControlCombo}) {
        QStringList names;
        ListControllerNames(names);
        list->addItems(names);
        list->setCurrentIndex(DefaultController);
    }
    PadPosition = {0.5, 0.5, 0.5};
    XHeldNote = NoHeldNote;
    YHeldNote = NoHeldNote;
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
    FMidiOutput->SetActive(MidiEnabledCheck->isChecked());
    FollowMidiPanel(command);
}

void TMainForm::MidiDeviceComboClick() {
    const unsigned command = ++FMidiCommands;
    FMidiOutput->SetPortId(MidiDeviceCombo->currentIndex());
    FollowMidiPanel(command);
}

void TMainForm::FollowMidiPanel(unsigned command) {
    // Closing a device lets pending input run. A panel command handled meanwhile found the port
    // still closing and was lost on it: bring the port to what the panel now shows.
    while (command != FMidiCommands) {
        command = FMidiCommands;
        const int deviceId = MidiDeviceCombo->currentIndex();
        if (deviceId >= 0 && deviceId != FMidiOutput->PortId())
            FMidiOutput->SetPortId(deviceId);
        if (FMidiOutput->Active() != MidiEnabledCheck->isChecked())
            FMidiOutput->SetActive(MidiEnabledCheck->isChecked());
    }
}

void TMainForm::MidiAllNotesOffButtonClick() {
    FMidiOutput->AllNotesOff();
}

void TMainForm::MidiResetControllersButtonClick() {
    FMidiOutput->ResetControllers();
}

void TMainForm::PadEnabledCheckClick() {
    try {
        if (PadEnabledCheck->isChecked()) {
            FTouchpadEngaged = PadSynCheck->isChecked();
            if (FTouchpadEngaged)
                AcquireTouchpad();
            else
                StartMouseCapture();
        } else if (FTouchpadEngaged) {
            ReleaseTouchpad();
        } else {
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
    XCenterCheck->setEnabled(touchpad);
    YCenterCheck->setEnabled(touchpad);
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
    if (!FPlatform.Cursor->ClipCursor(*PadImage))
        throw std::runtime_error("ClipCursor failed");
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
    if (button == Qt::LeftButton) {
        PadPosition = PixelToPosition(x, y, PadImage->width(), PadImage->height());
        UpdatePad(pePress);
    } else if (button == Qt::RightButton) {
        SetChecked(PadEnabledCheck, false);
    }
}

void TMainForm::PadImageMouseMove(Qt::MouseButtons held, int x, int y) {
    PadPosition = PixelToPosition(x, y, PadImage->width(), PadImage->height());
    UpdatePad(held.testFlag(Qt::LeftButton) ? peDrag : peMove);
}

void TMainForm::PadImageMouseUp(Qt::MouseButton button, int x, int y) {
    if (button != Qt::LeftButton)
        return;
    PadPosition = PixelToPosition(x, y, PadImage->width(), PadImage->height());
    UpdatePad(peRelease);
}

// ---- Touchpad ----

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

// ---- Centering spring ----

void TMainForm::PadCenteringTimerTimer() {
    if (Touching)
        return;
    CenteringStep(PadPosition, XCenterCheck->isChecked(), YCenterCheck->isChecked());
    UpdatePad(peMove);
}

// ---- Mapping and view ----

TAxisMapping TMainForm::ReadAxis(QComboBox* channel, QCheckBox* note, QCheckBox* pitch,
                                 QCheckBox* control, QComboBox* controller) const {
    TAxisMapping axis;
    // The lists always hold a selection once started; before that, channel 1 and no controller.
    axis.Channel = std::clamp(channel->currentIndex(), 0, MidiChannels - 1);
    axis.Note = note && note->isChecked();
    axis.Pitch = pitch->isChecked();
    axis.Controller = controller->currentIndex();
    axis.Control =
        control->isChecked() && axis.Controller >= 0 && axis.Controller < ControllerNameCount;
    return axis;
}

void TMainForm::UpdatePad(TPadEvent event) {
    ClampPosition(PadPosition);
    DrawPad(event);
    TPadMapping mapping;
    mapping.X = ReadAxis(XChannelCombo, XNoteCheck, XPitchCheck, XControlCheck, XControlCombo);
    mapping.Y = ReadAxis(YChannelCombo, YNoteCheck, YPitchCheck, YControlCheck, YControlCombo);
    mapping.Z = ReadAxis(ZChannelCombo, nullptr, ZPitchCheck, ZControlCheck, ZControlCombo);
    mapping.ZVelocity = ZVelocityCheck->isChecked();
    SendPadMessages(event, PadPosition, mapping, XHeldNote, YHeldNote, *FMidiOutput);
}

void TMainForm::DrawPad(TPadEvent event) {
    PadImage->ShowPad(PadPosition, event);
    XGauge->setValue(GaugeLevel(PadPosition.X));
    YGauge->setValue(GaugeLevel(PadPosition.Y));
    ZGauge->setValue(GaugeLevel(PadPosition.Z));
}
