#pragma once

#include "midi/AxisTuning.h"

#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QSpinBox;

// The small window that "More..." opens: per axis, the notes' range, scale and root, the pitch
// following the pad with its bend range, and inversion. It edits the three tunings it is given
// as the user changes a control; it owns nothing else and may be closed and opened again.
class TAxisOptionsForm : public QWidget {
public:
    TAxisOptionsForm(TAxisTuning& x, TAxisTuning& y, TAxisTuning& z, QWidget* parent);

    // Shows the tunings' values again, after something else changed them.
    void Refresh();

    // Runs after every change the user makes.
    std::function<void()> OnChange;

    struct TAxisControls {
        QSpinBox* LowestNoteSpin = nullptr;
        QSpinBox* SpanSpin = nullptr;
        QComboBox* ScaleCombo = nullptr;
        QComboBox* RootCombo = nullptr;
        QCheckBox* FollowCheck = nullptr;
        QSpinBox* BendRangeSpin = nullptr;
        QCheckBox* InvertCheck = nullptr;
    };
    TAxisControls X, Y, Z; // Z has only InvertCheck

private:
    QWidget* CreateAxis(const QString& title, TAxisControls& controls, TAxisTuning& tuning,
                        bool notes);
    void Show(const TAxisControls& controls, const TAxisTuning& tuning);
    void Read(const TAxisControls& controls, TAxisTuning& tuning);

    TAxisTuning& FX;
    TAxisTuning& FY;
    TAxisTuning& FZ;
    bool FShowing = false; // Refresh is setting the controls: no change to read back
};
