#pragma once

#include "midi/AxisTuning.h"

#include <QWidget>

#include <array>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QSpinBox;
class TMainForm;
struct TAxisGroup;

// The small window that "More..." opens: per axis, the notes' range, scale and root, the pitch
// following the pad with its bend range, and inversion. It edits the three tunings it is given
// as the user changes a control; it owns nothing else and may be closed and opened again. Its
// groups follow the window's axis groups; below them a section sets "Several fingers (MPE)".
class TAxisOptionsForm : public QWidget {
public:
    // Edits the tunings of `form`'s axis groups; a window of its own, owned by `form`.
    explicit TAxisOptionsForm(TMainForm& form);

    // Shows the tunings' values again, after something else changed them.
    void Refresh();

    // The controls of one axis's tuning; an axis without notes (Z) has only InvertCheck.
    struct TTuningControls {
        QSpinBox* LowestNoteSpin = nullptr;
        QSpinBox* SpanSpin = nullptr;
        QComboBox* ScaleCombo = nullptr;
        QComboBox* RootCombo = nullptr;
        QCheckBox* FollowCheck = nullptr;
        QSpinBox* BendRangeSpin = nullptr;
        QCheckBox* InvertCheck = nullptr;
    };
    // In the order of TMainForm::AxisGroups: X, Y, Z.
    std::array<TTuningControls, 3> Axes;

    // The controls of the window's MpeSettings.
    struct TMpeControls {
        QGroupBox* Group = nullptr;
        QCheckBox* EnabledCheck = nullptr; // "Several fingers (MPE)"
        QComboBox* ZoneCombo = nullptr;
        QSpinBox* MembersSpin = nullptr;
        QSpinBox* BendRangeSpin = nullptr;
        QComboBox* PitchCombo = nullptr;
        QComboBox* GlideCombo = nullptr;
        QComboBox* TimbreCombo = nullptr;
        QSpinBox* VelocitySpin = nullptr; // 0 shows "From pressure"
        QSpinBox* RowsSpin = nullptr;     // 1 shows "Off"
        QSpinBox* RowOffsetSpin = nullptr;
        QComboBox* PressureCurveCombo = nullptr; // in the order of TMpeCurve
        QComboBox* VelocityCurveCombo = nullptr;
        QSpinBox* VelocityMinSpin = nullptr;
        QCheckBox* LiftVelocityCheck = nullptr;
        QCheckBox* VibratoCheck = nullptr; // the correction moves the centre; a vibrato passes
    };
    TMpeControls Mpe;

private:
    QWidget* CreateAxis(const TAxisGroup& axis, TTuningControls& controls);
    TAxisTuning& Tuning(const TAxisGroup& axis);
    static void Show(const TTuningControls& controls, const TAxisTuning& tuning);
    static void Read(const TTuningControls& controls, TAxisTuning& tuning);
    QWidget* CreateMpe();
    void ShowMpe();
    void ReadMpe();

    TMainForm& FForm;
    bool FShowing = false; // Refresh is setting the controls: no change to read back
};
