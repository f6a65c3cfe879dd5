#include "app/AxisOptionsForm.h"

#include "app/MainForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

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
    QString textFromValue(int value) const override {
        return QStringLiteral("%1 (%2%3)")
            .arg(value)
            .arg(QLatin1String(NoteNames[value % 12]))
            .arg(value / 12 - 1);
    }
    int valueFromText(const QString& text) const override {
        return text.section(QLatin1Char(' '), 0, 0).toInt();
    }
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

TAxisOptionsForm::TAxisOptionsForm(TMainForm& form) : QWidget(&form, Qt::Tool), FForm(form) {
    setWindowTitle(tr("More axis options"));
    auto* layout = new QHBoxLayout(this);
    for (std::size_t i = 0; i < Axes.size(); ++i) {
        const TAxisGroup& axis = TMainForm::AxisGroups[i];
        // A group without notes is short: it stays at the top.
        layout->addWidget(CreateAxis(axis, Axes[i]), 0,
                          axis.FirstIsNote ? Qt::Alignment() : Qt::AlignTop);
    }
    Refresh();
}

TAxisTuning& TAxisOptionsForm::Tuning(const TAxisGroup& axis) {
    return FForm.*axis.Tuning;
}

QWidget* TAxisOptionsForm::CreateAxis(const TAxisGroup& axis, TTuningControls& c) {
    auto* group = new QGroupBox(tr(axis.Caption), this);
    auto* form = new QFormLayout(group);
    TAxisTuning& tuning = Tuning(axis);
    const auto changed = [this, &c, &tuning] {
        if (!FShowing)
            Read(c, tuning);
    };
    // The note options go with the axes whose first option plays notes.
    if (axis.FirstIsNote) {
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
    c.InvertCheck = new QCheckBox(tr("Invert"), group);
    form->addRow(c.InvertCheck);
    connect(c.InvertCheck, &QCheckBox::toggled, this, changed);
    return group;
}

void TAxisOptionsForm::Refresh() {
    FShowing = true;
    for (std::size_t i = 0; i < Axes.size(); ++i)
        Show(Axes[i], Tuning(TMainForm::AxisGroups[i]));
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
        c.BendRangeSpin->setEnabled(t.PitchFollowsPad);
    }
    c.InvertCheck->setChecked(t.Invert);
}

void TAxisOptionsForm::Read(const TTuningControls& c, TAxisTuning& t) {
    if (c.LowestNoteSpin) {
        t.LowestNote = c.LowestNoteSpin->value();
        t.Span = c.SpanSpin->value();
        t.Scale = static_cast<TScale>(std::max(0, c.ScaleCombo->currentIndex()));
        t.Root = std::max(0, c.RootCombo->currentIndex());
        t.PitchFollowsPad = c.FollowCheck->isChecked();
        t.BendRange = c.BendRangeSpin->value();
        c.BendRangeSpin->setEnabled(t.PitchFollowsPad);
    }
    t.Invert = c.InvertCheck->isChecked();
}
