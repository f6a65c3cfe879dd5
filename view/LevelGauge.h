#pragma once

#include <QStaticText>
#include <QWidget>

#include <array>

// A level gauge: a horizontal bar that fills in proportion to its level, with the level shown
// as a whole percentage of the range, truncated ("63%" for 81 of 0..127), white on the filled
// part and black on the rest. Setting the level only marks the gauge for repaint, and only when
// what it shows changes; Qt's update cycle paints it. Opaque: it paints every pixel it covers.
class TLevelGauge : public QWidget {
public:
    explicit TLevelGauge(QWidget* parent = nullptr);

    void setRange(int minimum, int maximum);
    int minimum() const { return FMinimum; }
    int maximum() const { return FMaximum; }
    // A level outside the range is ignored, as Qt's progress bar does.
    void setValue(int value);
    int value() const { return FValue; }

    // The percentage shown, 0..100.
    int Percent() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int FilledWidth(int value) const; // pixels of the bar inside the border
    int PercentOf(int value) const;

    int FMinimum = 0;
    int FMaximum = 100;
    int FValue = 0;
    // "0%".."100%", laid out once each when first shown.
    std::array<QStaticText, 101> FTexts;
    std::array<bool, 101> FTextReady{};
};
