/*
 * Builds a tool window whose controls edit the main form's axis tunings and MPE settings in place.
 * The constructor creates a group for each axis and the MPE section, keeps their widgets in Axes
 * and Mpe, and fills them through Refresh. After that, a user's change runs a handler that reads
 * the whole group back into the settings and calls MpeSettingsChanged on the main form. FShowing
 * keeps the two directions apart, because setting a control emits the same signal as a user's
 * change. Several combo boxes carry their meaning by index, so their items must keep the order of
 * the enum or array behind them.
 */
#include "app/AxisOptionsForm.h"

#include "app/MainForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Indexed by semitones above C. TNoteSpinBox looks names up with note % 12, and the root combo
// lists them in this order, so that its index can be stored as the root: 0 is C, 9 is A.
const char* const NoteNames[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

// The captions of the scales, in the order of TScale.
QStringList ScaleCaptions() {
    return {QObject::tr("Chromatic"),
            QObject::tr("Major"),
            QObject::tr("Minor"),
            QObject::tr("Major pentatonic"),
            QObject::tr("Minor pentatonic"),
            QObject::tr("Blues")};
}

// A note spin box that shows the note's name beside its number: "42 (F#2)", 60 being C4.
class TNoteSpinBox : public QSpinBox {
public:
    using QSpinBox::QSpinBox;

protected:
    // 42 gives 42 % 12 = 6, "F#", and 42 / 12 - 1 = 2, so "42 (F#2)". The range must not go below
    // 0: a negative remainder would index before the table.
    QString textFromValue(int value) const override {
        return QStringLiteral("%1 (%2%3)")
            .arg(value)
            .arg(QLatin1String(NoteNames[value % 12]))
            .arg(value / 12 - 1);
    }
    // Reads only the part before the first space, so "42" typed alone and "42 (F#2)" both give 42,
    // and a name that no longer fits the edited number does no harm.
    int valueFromText(const QString& text) const override {
        return text.section(QLatin1Char(' '), 0, 0).toInt();
    }
    // Judges the number alone, as valueFromText does. An empty number is Intermediate rather than
    // Invalid, since Invalid would keep the user from clearing the field to type another.
    QValidator::State validate(QString& text, int&) const override {
        bool ok = false;
        const int v = text.section(QLatin1Char(' '), 0, 0).toInt(&ok);
        if (text.section(QLatin1Char(' '), 0, 0).isEmpty())
            return QValidator::Intermediate;
        return ok && v >= minimum() && v <= maximum() ? QValidator::Acceptable
                                                      : QValidator::Invalid;
    }
};

} // namespace

// Axes and TMainForm::AxisGroups are walked with one index, so both must keep the same order and
// length.
TAxisOptionsForm::TAxisOptionsForm(TMainForm& form) : QWidget(&form, Qt::Tool), FForm(form) {
    setWindowTitle(tr("More axis options"));
    auto* outer = new QVBoxLayout(this);
    auto* layout = new QHBoxLayout;
    outer->addLayout(layout);
    for (std::size_t i = 0; i < Axes.size(); ++i) {
        const TAxisGroup& axis = TMainForm::AxisGroups[i];
        // A group without notes is short: it stays at the top.
        layout->addWidget(CreateAxis(axis, Axes[i]), 0,
                          axis.FirstIsNote ? Qt::Alignment() : Qt::AlignTop);
    }
    outer->addWidget(CreateMpe());
    // Must come after both kinds of group exist: Show and ShowMpe use the widgets created above.
    Refresh();
}

// Fills Mpe and returns the finished group for the constructor to lay out. The widgets are made
// first, then placed in rows, then connected.
QWidget* TAxisOptionsForm::CreateMpe() {
    TMpeControls& c = Mpe;
    c.Group = new QGroupBox(tr("Several fingers"), this);
    auto* form = new QFormLayout(c.Group);
    c.EnabledCheck = new QCheckBox(tr("Several fingers (MPE)"), c.Group);
    c.EnabledCheck->setToolTip(
        tr("Every finger on the touchpad plays its own note on its own channel (MIDI Polyphonic "
           "Expression): X bends it, Y sends CC74, pressure sends channel pressure. The notes "
           "follow the X axis's lowest note, span, scale and root"));
    c.ZoneCombo = new QComboBox(c.Group);
    c.ZoneCombo->addItems({tr("Lower (manager channel 1)"), tr("Upper (manager channel 16)")});
    c.MembersSpin = new QSpinBox(c.Group);
    c.MembersSpin->setRange(MpeMembersMin, MpeMembersMax);
    c.MembersSpin->setSuffix(tr(" channels"));
    c.BendRangeSpin = new QSpinBox(c.Group);
    c.BendRangeSpin->setRange(MpeBendRangeMin, MpeBendRangeMax);
    c.BendRangeSpin->setSuffix(tr(" semitones"));
    c.PitchCombo = new QComboBox(c.Group);
    c.PitchCombo->addItems(
        {tr("Absolute: the exact pitch of X"), tr("From landing: in tune where the finger lands")});
    c.GlideCombo = new QComboBox(c.Group);
    // One item for each entry, in order, so that the combo's index is also the index into
    // MpeGlideTimes that ShowMpe and ReadMpe use.
    for (const int ms : MpeGlideTimes)
        c.GlideCombo->addItem(ms == 0 ? tr("Off") : tr("Glide in %1 ms").arg(ms));
    c.GlideCombo->setToolTip(
        tr("A resting finger's pitch glides to the nearest note of the scale"));
    c.TimbreCombo = new QComboBox(c.Group);
    c.TimbreCombo->addItems({tr("Absolute"), tr("Relative: 64 where the finger lands")});
    c.VelocitySpin = new QSpinBox(c.Group);
    c.VelocitySpin->setRange(0, 127);
    // Qt shows this text in place of the minimum, here 0. The value stays 0, which ShowMpe and
    // ReadMpe test to decide whether the curve and lowest velocity apply.
    c.VelocitySpin->setSpecialValueText(tr("From pressure"));
    c.RowsSpin = new QSpinBox(c.Group);
    c.RowsSpin->setRange(MpeRowsMin, MpeRowsMax);
    c.RowsSpin->setSpecialValueText(tr("Off"));
    c.RowsSpin->setSuffix(tr(" rows"));
    c.RowsSpin->setToolTip(tr("Y split into rows like the strings of a bass: a finger plays its "
                              "row's notes along X, and Y within the row sends CC74"));
    c.RowOffsetSpin = new QSpinBox(c.Group);
    c.RowOffsetSpin->setRange(MpeRowOffsetMin, MpeRowOffsetMax);
    c.RowOffsetSpin->setSuffix(tr(" semitones"));
    c.RowOffsetSpin->setToolTip(tr("How much higher each row plays than the row below it"));
    // Both curve combos share this list. ReadMpe casts the index to TMpeCurve, so a curve added or
    // moved here needs the same place in the enum.
    const QStringList curves = {tr("Linear"), tr("Light: a light touch reaches further"),
                                tr("Heavy: it takes a firm touch")};
    c.PressureCurveCombo = new QComboBox(c.Group);
    c.PressureCurveCombo->addItems(curves);
    c.VelocityCurveCombo = new QComboBox(c.Group);
    c.VelocityCurveCombo->addItems(curves);
    c.VelocityMinSpin = new QSpinBox(c.Group);
    // In MIDI a note-on with velocity 0 means note-off, so the lowest velocity starts at 1.
    c.VelocityMinSpin->setRange(1, 127);
    c.VelocityMinSpin->setToolTip(tr("The velocity of the lightest touch"));
    c.LiftVelocityCheck = new QCheckBox(tr("Release velocity from the lift"), c.Group);
    c.LiftVelocityCheck->setToolTip(
        tr("A quick lift sends a high note-off velocity, a slow one a low one; else always 64"));
    c.VibratoCheck = new QCheckBox(tr("Vibrato passes"), c.Group);
    c.VibratoCheck->setToolTip(
        tr("The correction brings the centre of the finger's movement to the note; a vibrato "
           "around it sounds whole"));
    form->addRow(c.EnabledCheck);
    form->addRow(tr("Zone:"), c.ZoneCombo);
    form->addRow(tr("Members:"), c.MembersSpin);
    form->addRow(tr("Bend range:"), c.BendRangeSpin);
    form->addRow(tr("Pitch:"), c.PitchCombo);
    form->addRow(tr("Correction:"), c.GlideCombo);
    form->addRow(c.VibratoCheck);
    form->addRow(tr("Y (CC74):"), c.TimbreCombo);
    form->addRow(tr("Velocity:"), c.VelocitySpin);
    form->addRow(tr("Velocity curve:"), c.VelocityCurveCombo);
    form->addRow(tr("Lowest velocity:"), c.VelocityMinSpin);
    form->addRow(c.LiftVelocityCheck);
    form->addRow(tr("Pressure curve:"), c.PressureCurveCombo);
    form->addRow(tr("Rows:"), c.RowsSpin);
    form->addRow(tr("Row offset:"), c.RowOffsetSpin);
    // One handler serves all the MPE controls. It takes no parameters, so Qt drops the signal's
    // own value, and ReadMpe fetches the state of all controls instead.
    const auto changed = [this] {
        if (FShowing)
            return;
        // The settings are written first because MpeSettingsChanged takes them from the main form
        // to apply them and redraw the pad's layout.
        ReadMpe();
        FForm.MpeSettingsChanged();
    };
    // Connected only now, because the set-up above can emit too: a new spin box holds 0, and
    // setRange(1, 127) moves it to 1. A handler connected earlier would read back controls that
    // are not yet filled.
    for (QCheckBox* check : {c.EnabledCheck, c.LiftVelocityCheck, c.VibratoCheck})
        connect(check, &QCheckBox::toggled, this, changed);
    for (QSpinBox* spin : {c.MembersSpin, c.BendRangeSpin, c.VelocitySpin, c.RowsSpin,
                           c.RowOffsetSpin, c.VelocityMinSpin})
        connect(spin, &QSpinBox::valueChanged, this, changed);
    for (QComboBox* combo : {c.ZoneCombo, c.PitchCombo, c.GlideCombo, c.TimbreCombo,
                             c.PressureCurveCombo, c.VelocityCurveCombo})
        connect(combo, &QComboBox::currentIndexChanged, this, changed);
    return c.Group;
}

// Copies the settings into the controls; Refresh calls it with FShowing set. A spin box clamps a
// value outside its range, but the setting itself keeps it until the next user's change reads all
// the controls back.
void TAxisOptionsForm::ShowMpe() {
    const TMpeSettings& s = FForm.MpeSettings;
    Mpe.EnabledCheck->setChecked(s.Enabled);
    Mpe.ZoneCombo->setCurrentIndex(s.UpperZone ? 1 : 0);
    Mpe.MembersSpin->setValue(s.Members);
    Mpe.BendRangeSpin->setValue(s.BendRange);
    Mpe.PitchCombo->setCurrentIndex(static_cast<int>(s.Pitch));
    // A glide time that is not in the list selects the first item.
    const auto glide = std::find(MpeGlideTimes.begin(), MpeGlideTimes.end(), s.Glide);
    Mpe.GlideCombo->setCurrentIndex(
        glide == MpeGlideTimes.end() ? 0 : static_cast<int>(glide - MpeGlideTimes.begin()));
    Mpe.TimbreCombo->setCurrentIndex(s.TimbreRelative ? 1 : 0);
    Mpe.VelocitySpin->setValue(s.Velocity);
    Mpe.RowsSpin->setValue(s.Rows);
    Mpe.RowOffsetSpin->setValue(s.RowOffset);
    // A single row has no row below it to be offset from. The enabled states are set here as well
    // as in ReadMpe, since the handlers return early during a Refresh.
    Mpe.RowOffsetSpin->setEnabled(s.Rows > 1);
    Mpe.PressureCurveCombo->setCurrentIndex(static_cast<int>(s.PressureCurve));
    Mpe.VelocityCurveCombo->setCurrentIndex(static_cast<int>(s.VelocityCurve));
    Mpe.VelocityMinSpin->setValue(s.VelocityMin);
    // The rise's curve and least velocity play no part in a fixed velocity.
    Mpe.VelocityCurveCombo->setEnabled(s.Velocity == 0);
    Mpe.VelocityMinSpin->setEnabled(s.Velocity == 0);
    Mpe.LiftVelocityCheck->setChecked(s.LiftVelocity);
    Mpe.VibratoCheck->setChecked(s.Vibrato);
    Mpe.VibratoCheck->setEnabled(s.Glide > 0);
}

// Writes all the controls back, not just the one that changed, so each must already show its
// setting.
void TAxisOptionsForm::ReadMpe() {
    TMpeSettings& s = FForm.MpeSettings;
    s.Enabled = Mpe.EnabledCheck->isChecked();
    s.UpperZone = Mpe.ZoneCombo->currentIndex() == 1;
    s.Members = Mpe.MembersSpin->value();
    s.BendRange = Mpe.BendRangeSpin->value();
    s.Pitch = Mpe.PitchCombo->currentIndex() == 1 ? TMpePitchModel::FromLanding
                                                  : TMpePitchModel::Absolute;
    // A combo with nothing selected has index -1; the clamp turns that into 0 and keeps the index
    // inside the array.
    s.Glide = MpeGlideTimes[static_cast<std::size_t>(
        std::clamp(Mpe.GlideCombo->currentIndex(), 0, int(MpeGlideTimes.size()) - 1))];
    s.TimbreRelative = Mpe.TimbreCombo->currentIndex() == 1;
    s.Velocity = Mpe.VelocitySpin->value();
    s.Rows = Mpe.RowsSpin->value();
    s.RowOffset = Mpe.RowOffsetSpin->value();
    const auto curve = [](const QComboBox* combo) {
        return static_cast<TMpeCurve>(
            std::clamp(combo->currentIndex(), 0, int(MpeCurveKeys.size()) - 1));
    };
    s.PressureCurve = curve(Mpe.PressureCurveCombo);
    s.VelocityCurve = curve(Mpe.VelocityCurveCombo);
    s.VelocityMin = Mpe.VelocityMinSpin->value();
    s.LiftVelocity = Mpe.LiftVelocityCheck->isChecked();
    s.Vibrato = Mpe.VibratoCheck->isChecked();
    // Options that depend on others follow the user's change at once: raising Rows from 1 to 2
    // enables the row offset without a Refresh.
    Mpe.VibratoCheck->setEnabled(s.Glide > 0);
    Mpe.RowOffsetSpin->setEnabled(s.Rows > 1);
    Mpe.VelocityCurveCombo->setEnabled(s.Velocity == 0);
    Mpe.VelocityMinSpin->setEnabled(s.Velocity == 0);
}

// Follows the group's member pointer to the main form's own tuning. It returns a reference, so
// what Read writes lands there with no copying back.
TAxisTuning& TAxisOptionsForm::Tuning(const TAxisGroup& axis) {
    return FForm.*axis.Tuning;
}

// Creates one axis's controls, stores them in `c` and returns their group. The handler keeps
// references to `c` and the tuning, so `c` must stay in place; the constructor passes elements of
// the member array Axes.
QWidget* TAxisOptionsForm::CreateAxis(const TAxisGroup& axis, TTuningControls& c) {
    auto* group = new QGroupBox(tr(axis.Caption), this);
    auto* form = new QFormLayout(group);
    TAxisTuning& tuning = Tuning(axis);
    const auto changed = [this, &c, &tuning] {
        if (FShowing)
            return;
        Read(c, tuning);
        // The voices take X's notes.
        FForm.MpeSettingsChanged();
    };
    // The note options go with the axes whose first option plays notes.
    if (axis.FirstIsNote) {
        // These six controls are created together or not at all, which lets Show and Read test
        // LowestNoteSpin alone. Without notes all six stay null.
        c.LowestNoteSpin = new TNoteSpinBox(group);
        c.LowestNoteSpin->setRange(LowestNoteMin, LowestNoteMax);
        c.SpanSpin = new QSpinBox(group);
        c.SpanSpin->setRange(SpanMin, SpanMax);
        c.SpanSpin->setSuffix(tr(" semitones"));
        c.ScaleCombo = new QComboBox(group);
        c.ScaleCombo->addItems(ScaleCaptions());
        c.RootCombo = new QComboBox(group);
        for (const char* name : NoteNames)
            c.RootCombo->addItem(QLatin1String(name));
        c.FollowCheck = new QCheckBox(tr("Pitch follows the pad"), group);
        c.BendRangeSpin = new QSpinBox(group);
        c.BendRangeSpin->setRange(BendRangeMin, BendRangeMax);
        c.BendRangeSpin->setSuffix(tr(" semitones"));
        c.BendRangeSpin->setToolTip(
            tr("The synth's pitch-bend range: how far it bends at either end of the wheel"));
        form->addRow(tr("Lowest note:"), c.LowestNoteSpin);
        form->addRow(tr("Span:"), c.SpanSpin);
        form->addRow(tr("Scale:"), c.ScaleCombo);
        form->addRow(tr("Root:"), c.RootCombo);
        form->addRow(c.FollowCheck);
        form->addRow(tr("Bend range:"), c.BendRangeSpin);
        for (QSpinBox* spin : {c.LowestNoteSpin, c.SpanSpin, c.BendRangeSpin})
            connect(spin, &QSpinBox::valueChanged, this, changed);
        for (QComboBox* combo : {c.ScaleCombo, c.RootCombo})
            connect(combo, &QComboBox::currentIndexChanged, this, changed);
        connect(c.FollowCheck, &QCheckBox::toggled, this, changed);
    }
    // Made for every axis, so Show and Read use it without a null test.
    c.InvertCheck = new QCheckBox(tr("Invert"), group);
    form->addRow(c.InvertCheck);
    connect(c.InvertCheck, &QCheckBox::toggled, this, changed);
    return group;
}

// Without FShowing the first setValue would run the handler, and Read would overwrite the rest of
// the tuning with the old values still in the other controls.
void TAxisOptionsForm::Refresh() {
    FShowing = true;
    for (std::size_t i = 0; i < Axes.size(); ++i)
        Show(Axes[i], Tuning(TMainForm::AxisGroups[i]));
    ShowMpe();
    FShowing = false;
}

void TAxisOptionsForm::Show(const TTuningControls& c, const TAxisTuning& t) {
    if (c.LowestNoteSpin) {
        c.LowestNoteSpin->setValue(t.LowestNote);
        c.SpanSpin->setValue(t.Span);
        c.ScaleCombo->setCurrentIndex(static_cast<int>(t.Scale));
        c.RootCombo->setCurrentIndex(t.Root);
        c.FollowCheck->setChecked(t.PitchFollowsPad);
        c.BendRangeSpin->setValue(t.BendRange);
        // The bend range can be edited only while the pitch follows the pad.
        c.BendRangeSpin->setEnabled(t.PitchFollowsPad);
    }
    c.InvertCheck->setChecked(t.Invert);
}

// The reverse of Show, run by the handler after a user's change.
void TAxisOptionsForm::Read(const TTuningControls& c, TAxisTuning& t) {
    if (c.LowestNoteSpin) {
        t.LowestNote = c.LowestNoteSpin->value();
        t.Span = c.SpanSpin->value();
        // With nothing selected the index is -1, which becomes 0, the first scale; the root below
        // is treated likewise.
        t.Scale = static_cast<TScale>(std::max(0, c.ScaleCombo->currentIndex()));
        t.Root = std::max(0, c.RootCombo->currentIndex());
        t.PitchFollowsPad = c.FollowCheck->isChecked();
        t.BendRange = c.BendRangeSpin->value();
        // Set again here because no Show follows a user's change.
        c.BendRangeSpin->setEnabled(t.PitchFollowsPad);
    }
    t.Invert = c.InvertCheck->isChecked();
}
