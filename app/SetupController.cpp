#include "app/SetupController.h"

#include "app/AxisOptionsForm.h"
#include "app/MainForm.h"
#include "setup/SetupFile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeySequence>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QShortcut>
#include <QStandardPaths>

#include <algorithm>
#include <exception>

namespace {

// Halumo's own JACK port is named by its instance ("JACK: Halumo:out", "JACK: Halumo-01:out" for a
// second one): a set-up that sends there means this instance's own port, whatever it is called.
bool IsOwnJackLine(const QString& text) {
    static const QRegularExpression own(QStringLiteral("^JACK: Halumo(-\\d+)?:out$"));
    return own.match(text).hasMatch();
}

// The line of the list that the set-up's device text names, or -1.
int FindDevice(const QComboBox& list, const QString& text) {
    const int found = list.findText(text, Qt::MatchExactly);
    if (found >= 0 || !IsOwnJackLine(text))
        return found;
    for (int i = 0; i < list.count(); ++i)
        if (IsOwnJackLine(list.itemText(i)))
            return i;
    return -1;
}

const QString FileFilter = QObject::tr("Halumo set-ups (*.halumo);;All files (*)");

// One axis group's boxes as a set-up holds them; the first option is a note box only on X and Y.
TAxisSetup ReadAxis(const TMainForm& f, const TAxisGroup& axis) {
    TAxisSetup a;
    a.Channel = std::max(0, (f.*axis.Channel)->currentIndex());
    a.Note = axis.FirstIsNote && (f.*axis.First)->isChecked();
    a.PitchWheel = (f.*axis.Pitch)->isChecked();
    a.ControlChange = (f.*axis.Control)->isChecked();
    a.Center = axis.Center && (f.*axis.Center)->isChecked();
    a.Controller = std::max(0, (f.*axis.Controller)->currentIndex());
    a.Tuning = f.*axis.Tuning;
    return a;
}

// The axis boxes have no handlers: they are set as the window sets them at start.
void WriteAxis(TMainForm& f, const TAxisGroup& axis, const TAxisSetup& a) {
    (f.*axis.Channel)->setCurrentIndex(a.Channel);
    if (axis.FirstIsNote)
        (f.*axis.First)->setChecked(a.Note);
    (f.*axis.Pitch)->setChecked(a.PitchWheel);
    (f.*axis.Control)->setChecked(a.ControlChange);
    QComboBox* controller = f.*axis.Controller;
    if (a.Controller < controller->count())
        controller->setCurrentIndex(a.Controller);
    if (axis.Center)
        (f.*axis.Center)->setChecked(a.Center);
    f.*axis.Tuning = a.Tuning;
}

} // namespace

TSetupController::TSetupController(TMainForm& form) : QObject(&form), FForm(form) {
    connect(form.MoreButton, &QPushButton::clicked, this, [this] { ShowMoreOptions(); });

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
        const bool accepted = dialog.exec() == QDialog::Accepted;
        // A folder the user went to and then cancelled in is still where the next dialog starts.
        FLastFolder = dialog.directory().absolutePath();
        if (!accepted || dialog.selectedFiles().isEmpty())
            return QString();
        return dialog.selectedFiles().constFirst();
    };
}

TSetup TSetupController::Current() const {
    TSetup s;
    s.Device = FForm.MidiDeviceCombo->currentText().toStdString();
    s.Enabled = FForm.MidiEnabledCheck->isChecked();
    s.Touchpad = FForm.PadSynCheck->isChecked();
    s.Relative = FForm.PadRelativeCheck->isChecked();
    for (const TAxisGroup& axis : TMainForm::AxisGroups)
        s.*axis.Setup = ReadAxis(FForm, axis);
    s.ZVelocity = FForm.ZVelocityCheck->isChecked();
    s.Mpe = FForm.MpeSettings;
    return s;
}

void TSetupController::Apply(const TSetup& s) {
    for (const TAxisGroup& axis : TMainForm::AxisGroups)
        WriteAxis(FForm, axis, s.*axis.Setup);
    FForm.ZVelocityCheck->setChecked(s.ZVelocity);
    FForm.MpeSettings = s.Mpe;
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
    FForm.TouchpadWanted = s.Touchpad; // for a touchpad that comes later
    QString missingDevice;
    const int device =
        s.Device.empty() ? 0 : FindDevice(*FForm.MidiDeviceCombo, QString::fromStdString(s.Device));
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
    // The voices take their settings once the output is where the set-up wants it.
    try {
        FForm.MpeSettingsChanged();
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    if (failure)
        std::rethrow_exception(failure);
    if (!missingDevice.isEmpty())
        throw std::runtime_error(
            tr("The MIDI output \"%1\" is not there now; Halumo sends to \"%2\"")
                .arg(missingDevice, FForm.MidiDeviceCombo->currentText())
                .toStdString());
}

bool TSetupController::Open(const QString& path) {
    return OpenFile(QFile::encodeName(path));
}

bool TSetupController::OpenFile(const QByteArray& fileName) {
    return FForm.Guarded([&] {
        const TSetup setup = LoadSetupFile(fileName.toStdString());
        // From here the set-up is open, even when a part of it cannot be followed.
        SetFileName(fileName);
        Apply(setup);
        return true;
    });
}

QString TSetupController::Path() const {
    return QFile::decodeName(FFileName);
}

QString TSetupController::StartFolder() const {
    if (!FLastFolder.isEmpty())
        return FLastFolder;
    // Started from a menu the working folder is "/", where nothing can be saved.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return !documents.isEmpty() && QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

bool TSetupController::OpenChosen() {
    const QString path = ChooseFile(false, StartFolder());
    if (!path.isEmpty())
        FLastFolder = QFileInfo(path).absolutePath();
    return !path.isEmpty() && Open(path);
}

bool TSetupController::Save() {
    return FFileName.isEmpty() ? SaveAs() : SaveTo(FFileName);
}

bool TSetupController::SaveAs() {
    // The open set-up's name, in the folder where the user last went.
    const QString folder = StartFolder();
    QString path = ChooseFile(
        true, FFileName.isEmpty() ? folder : QDir(folder).filePath(QFileInfo(Path()).fileName()));
    if (path.isEmpty())
        return false;
    FLastFolder = QFileInfo(path).absolutePath();
    if (QFileInfo(path).suffix().isEmpty())
        path += QLatin1String(SetupFileSuffix.data(), qsizetype(SetupFileSuffix.size()));
    return SaveTo(QFile::encodeName(path));
}

bool TSetupController::SaveTo(const QByteArray& fileName) {
    return FForm.Guarded([&] {
        SaveSetupFile(fileName.toStdString(), Current());
        SetFileName(fileName);
        return true;
    });
}

void TSetupController::SetFileName(const QByteArray& fileName) {
    FFileName = fileName;
    FLastFolder = QFileInfo(Path()).absolutePath();
    FForm.setWindowTitle(QStringLiteral("Halumo \u2014 ") + QFileInfo(Path()).completeBaseName());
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
        MoreForm = new TAxisOptionsForm(FForm);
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
