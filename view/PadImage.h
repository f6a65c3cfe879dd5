#pragma once

#include <QImage>
#include <QWidget>

#include <functional>

// The on-screen pad: shows its picture and reports mouse events through handlers that can be
// bound and unbound at run time (an empty handler is unbound). A left click (press and release
// inside) is reported before the button-up of the same release.
class TPadImage : public QWidget {
public:
    using TMouseButtonHandler = std::function<void(Qt::MouseButton button, int x, int y)>;
    using TMouseMoveHandler = std::function<void(Qt::MouseButtons held, int x, int y)>;

    explicit TPadImage(QWidget* parent = nullptr);

    QImage& Picture() { return FPicture; }

    std::function<void()> OnClick;
    TMouseButtonHandler OnMouseDown;
    TMouseMoveHandler OnMouseMove;
    TMouseButtonHandler OnMouseUp;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QImage FPicture;
    bool FClicking = false; // the left button went down on the image
};
