// The MIDI panel's handlers: the output switch, the device list and its two buttons, the MIDI
// service's changes, and the status the two information labels show.
#include "app/MainForm.h"

#include "app/MidiStatusText.h"
#include "app/MpeController.h"
#include "midi/MidiOutput.h"
#include "midi/MidiUtils.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QScopeGuard>

#include <array>
#include <utility>

namespace {

// Appended to a device's line once its port has gone; the line keeps its place.
constexpr char GoneMark[] = " (gone)";

} // namespace

void TMainForm::MidiEnabledCheckClick() {
    const unsigned command = ++FMidiCommands;
    const auto follow = qScopeGuard([this] {
        FMpe->FollowOutput();
        FollowReceivers();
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
        FollowReceivers();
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
    FollowReceivers();
    ShowMidiStatus();
}

void TMainForm::FollowReceivers() {
    const TMidiOutHandle handle = FMidiOutput->DeviceHandle();
    if (handle == 0) {
        FReceivers = {};
        return;
    }
    const TMidiOutStatus status = FPlatform.MidiOut->Status(handle);
    const bool same = FReceivers.Handle == handle;
    const TMidiOutStatus before = std::exchange(FReceivers.Status, status);
    FReceivers.Handle = handle;
    if (same)
        FMpe->ReceiverChanged(ReceiverChange(before, status));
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
    const std::array<TLabelText, 2> texts =
        MidiStatusLabels(status, FLabelHints, FPointerNote, PadEnabledCheck->isChecked());
    // A status longer than the label is cut short with an ellipsis; its tooltip gives it whole.
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const QString shown =
            labels[i]->fontMetrics().elidedText(texts[i].Text, Qt::ElideRight, labels[i]->width());
        labels[i]->setText(shown);
        labels[i]->setToolTip(LabelTip(texts[i], shown));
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
