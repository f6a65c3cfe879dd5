#include "app/SetupController.h"

#include "app/AxisOptionsForm.h"
#include "app/ErrorBox.h"
#include "app/MainForm.h"
#include "setup/SetupFile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeySequence>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>

#include <algorithm>

#include <exception>

namespace {

const QString FileFilter = QObject::tr("Halumo set-ups (*.halumo);;All files (*)");

// The controls of one axis group; Z has no note and no centre box.
struct TAxisControls {
    QComboBox* Channel;
    QCheckBox* Note;
    QCheckBox* Pitch;
    QCheckBox* Control;
    QComboBox* Controller;
    QCheckBox* Center;
    TAxisTuning& Tuning;
};

TAxisControls XControls(TMainForm& f) {
    return {f.XChannelCombo, f.XNoteCheck,   f.XPitchCheck, f.XControlCheck,
            f.XControlCombo, f.XCenterCheck, f.XTuning};
}
TAxisControls YControls(TMainForm& f) {
    return {f.YChannelCombo, f.YNoteCheck,   f.YPitchCheck, f.YControlCheck,
            f.YControlCombo, f.YCenterCheck, f.YTuning};
}
TAxisControls ZControls(TMainForm& f) {
    return {f.ZChannelCombo, f.ZVelocityCheck, f.ZPitchCheck, f.ZControlCheck,
            f.ZControlCombo, nullptr,          f.ZTuning};
}

TAxisSetup ReadAxis(const TAxisControls& c, bool z) {
    TAxisSetup a;
    a.Channel = std::max(0, c.Channel->currentIndex());
    a.Note = !z && c.Note->isChecked();
    a.PitchWheel = c.Pitch->isChecked();
    a.ControlChange = c.Control->isChecked();
    a.Center = c.Center && c.Center->isChecked();
    a.Controller = std::max(0, c.Controller->currentIndex());
    a.Tuning = c.Tuning;
    return a;
}

// The axis boxes have no handlers: they are set as the window sets them at start.
void WriteAxis(const TAxisControls& c, const TAxisSetup& a, bool z) {
    c.Channel->setCurrentIndex(a.Channel);
    if (!z)
        c.Note->setChecked(a.Note);
    c.Pitch->setChecked(a.PitchWheel);
    c.Control->setChecked(a.ControlChange);
    if (a.Controller < c.Controller->count())
        c.Controller->setCurrentIndex(a.Controller);
    if (c.Center)
        c.Center->setChecked(a.Center);
    c.Tuning = a.Tuning;
}

} // namespace

TSetupController::TSetupController(TMainForm& form) : QObject(&form), FForm(form) {
    // In the panel's free space, below "Relative" and above the two labels.
    MoreButton = new QPushButton(tr("More\u2026"), &form);
    MoreButton->setGeometry(464, 397, 97, 25);
    MoreButton->setAutoDefault(true);
    connect(MoreButton, &QPushButton::clicked, this, [this] { ShowMoreOptions(); });
    MoreButton->show();

    const auto shortcut = [this, &form](QKeySequence keys, auto action) {
        auto* s = new QShortcut(keys, &form);
        connect(s, &QShortcut::activated, this, [this, action] { (this->*action)(); });
    };
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_S), &TSetupController::Save);
    shortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), &TSetupController::SaveAs);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_O), &TSetupController::OpenChosen);

    ChooseFile = [this](bool save, const QString& suggestion) {
        // A held pointer could not reach the dialog: give the pad back first, as Escape does.
        FForm.SetChecked(FForm.PadEnabledCheck, false);
        QFileDialog dialog(&FForm, save ? tr("Save set-up") : tr("Open set-up"), suggestion,
                           FileFilter);
        dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        dialog.setDefaultSuffix(QStringLiteral("halumo"));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return QString();
        return dialog.selectedFiles().constFirst();
    };
}

template <typename F> bool TSetupController::Guarded(F&& body) {
    try {
        return body();
    } catch (const std::exception& e) {
        ShowError(QString::fromUtf8(e.what()));
    } catch (...) {
        ShowError(tr("Unexpected error"));
    }
    return false;
}

void TSetupController::ShowError(const QString& message) {
    if (ErrorBox)
        ErrorBox(message);
    else
        ShowErrorBox(&FForm, message);
}

TSetup TSetupController::Current() const {
    TSetup s;
    s.Device = FForm.MidiDeviceCombo->currentText().toStdString();
    s.Enabled = FForm.MidiEnabledCheck->isChecked();
    s.Touchpad = FForm.PadSynCheck->isChecked();
    s.Relative = FForm.PadRelativeCheck->isChecked();
    s.X = ReadAxis(XControls(FForm), false);
    s.Y = ReadAxis(YControls(FForm), false);
    s.Z = ReadAxis(ZControls(FForm), true);
    s.ZVelocity = FForm.ZVelocityCheck->isChecked();
    return s;
}

void TSetupController::Apply(const TSetup& s) {
    WriteAxis(XControls(FForm), s.X, false);
    WriteAxis(YControls(FForm), s.Y, false);
    WriteAxis(ZControls(FForm), s.Z, true);
    FForm.ZVelocityCheck->setChecked(s.ZVelocity);
    if (MoreForm)
        MoreForm->Refresh();

    // The panel's boxes run their handlers, as when the user sets them; one that start-up
    // switched off (no touchpad, no MIDI output) stays off.
    std::exception_ptr failure;
    const auto set = [this, &failure](QCheckBox* box, bool checked, bool evenDisabled) {
        try {
            if (box->isEnabled() || evenDisabled)
                FForm.SetChecked(box, checked);
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    };
    // "Relative" keeps its state while the touchpad option greys it out.
    set(FForm.PadRelativeCheck, s.Relative, true);
    set(FForm.PadSynCheck, s.Touchpad, false);
    QString missingDevice;
    const int device =
        s.Device.empty()
            ? 0
            : FForm.MidiDeviceCombo->findText(QString::fromStdString(s.Device), Qt::MatchExactly);
    if (device < 0) {
        missingDevice = QString::fromStdString(s.Device);
    } else if (device != FForm.MidiDeviceCombo->currentIndex() &&
               device < FForm.MidiDeviceCombo->count()) {
        FForm.MidiDeviceCombo->setCurrentIndex(device);
        try {
            FForm.MidiDeviceComboClick();
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    set(FForm.MidiEnabledCheck, s.Enabled, false);
    if (failure)
        std::rethrow_exception(failure);
    if (!missingDevice.isEmpty())
        throw std::runtime_error(
            tr("The MIDI output \"%1\" is not there now; Halumo sends to \"%2\"")
                .arg(missingDevice, FForm.MidiDeviceCombo->currentText())
                .toStdString());
}

bool TSetupController::Open(const QString& path) {
    return Guarded([&] {
        const TSetup setup = LoadSetupFile(path.toStdString());
        // From here the set-up is open, even when a part of it cannot be followed.
        SetPath(path);
        Apply(setup);
        return true;
    });
}

bool TSetupController::OpenChosen() {
    const QString path = ChooseFile(false, FPath.isEmpty() ? QString() : QFileInfo(FPath).path());
    return !path.isEmpty() && Open(path);
}

bool TSetupController::Save() {
    return FPath.isEmpty() ? SaveAs() : SaveTo(FPath);
}

bool TSetupController::SaveAs() {
    QString path = ChooseFile(true, FPath);
    if (path.isEmpty())
        return false;
    if (QFileInfo(path).suffix().isEmpty())
        path += QLatin1String(SetupFileSuffix.data(), qsizetype(SetupFileSuffix.size()));
    return SaveTo(path);
}

bool TSetupController::SaveTo(const QString& path) {
    return Guarded([&] {
        SaveSetupFile(path.toStdString(), Current());
        SetPath(path);
        return true;
    });
}

void TSetupController::SetPath(const QString& path) {
    FPath = path;
    FForm.setWindowTitle(QStringLiteral("Halumo \u2014 ") + QFileInfo(path).completeBaseName());
}

QPoint PlaceBeside(const QRect& main, const QSize& size, const QRect& screen) {
    constexpr int Gap = 8;
    // Within the screen; a window larger than the screen keeps its top-left corner on it.
    const auto onScreenX = [&](int x) {
        return std::max(screen.left(), std::min(x, screen.right() + 1 - size.width()));
    };
    const auto onScreenY = [&](int y) {
        return std::max(screen.top(), std::min(y, screen.bottom() + 1 - size.height()));
    };
    const int top = onScreenY(main.top());
    const int left = onScreenX(main.left());
    const QPoint candidates[] = {
        {main.right() + 1 + Gap, top},
        {main.left() - Gap - size.width(), top},
        {left, main.bottom() + 1 + Gap},
        {left, main.top() - Gap - size.height()},
    };
    for (const QPoint& at : candidates)
        if (screen.contains(QRect(at, size)))
            return at;
    const QPoint centred = main.center() - QPoint(size.width() / 2, size.height() / 2);
    return {onScreenX(centred.x()), onScreenY(centred.y())};
}

void TSetupController::ShowMoreOptions() {
    if (!MoreForm) {
        MoreForm = new TAxisOptionsForm(FForm.XTuning, FForm.YTuning, FForm.ZTuning, &FForm);
        MoreForm->setAttribute(Qt::WA_DeleteOnClose);
        // Without a window manager a new window would open at the screen's corner, over the pad.
        MoreForm->adjustSize();
        if (const QScreen* screen = FForm.screen())
            MoreForm->move(PlaceBeside(FForm.frameGeometry(), MoreForm->frameGeometry().size(),
                                       screen->availableGeometry()));
    }
    MoreForm->show();
    MoreForm->raise();
    MoreForm->activateWindow();
}
