#pragma once

#include "pad/PadState.h"
#include "view/PadLayout.h"
#include "view/PadView.h"

#include <QImage>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <span>

// The on-screen pad: shows its picture and reports mouse events through handlers that can be
// bound and unbound at run time (an empty handler is unbound). A left click (press and release
// inside) is reported before the button-up of the same release.
class TPadImage : public QWidget {
public:
    using TMouseButtonHandler = std::function<void(Qt::MouseButton button, int x, int y)>;
    using TMouseMoveHandler = std::function<void(Qt::MouseButtons held, int x, int y)>;

    explicit TPadImage(QWidget* parent = nullptr);

    const QImage& Picture() const { return FPicture; }
    // Paints the pad for a position and event into the picture and marks the image for repaint;
    // Qt's update cycle puts it on screen. Only the pixels of the old and the new ring are
    // painted again, and a picture that would come out the same as the one shown (the spring's
    // ticks once the ring has settled) is left as it is. Allocates nothing.
    void ShowPad(const TPadPosition& position, TPadEvent event);
    // Rings over the picture, one for each sounding voice while several fingers play (at most
    // VoiceRingsMax), each labelled with its note; none leaves the picture as ShowPad painted
    // it. Allocates nothing.
    void ShowVoices(std::span<const TPadVoice> voices);
    // The notes' layout over the picture while several fingers play (lines, rows, names); an
    // empty layout (no lines) shows none.
    void ShowLayout(const TPadLayout& layout);
    const TPadLayout& Layout() const { return *FLayout; }
    static constexpr int VoiceRingsMax = 16;
    int VoiceCount() const { return FVoiceCount; }

    std::function<void()> OnClick;
    TMouseButtonHandler OnMouseDown;
    TMouseMoveHandler OnMouseMove;
    TMouseButtonHandler OnMouseUp;
    // The left button went up while no button-up handler was bound (after any click), so the
    // pad plays no release for it; bound at all times, like OnClick.
    std::function<void()> OnReleaseNotPlayed;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QImage FPicture;
    bool FPainted = false;
    TPadRing FRing{};
    TPadEvent FEvent = peMove;
    bool FClicking = false; // the left button went down on the image
    std::array<TPadVoice, VoiceRingsMax> FVoices{};
    std::unique_ptr<TPadLayout> FLayout;
    QImage FLayoutImage; // FLayout drawn, null while it has no lines
    int FVoiceCount = 0;
};
