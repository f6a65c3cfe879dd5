#pragma once

#include <QElapsedTimer>
#include <QObject>

class QTimer;
class QWidget;

// Holds a window's repaints to the display's pace. Qt repaints a window in the event loop pass
// after anything marked it for repaint, which with a 1000 Hz mouse would paint and flush a
// thousand times a second. Here the first repaint after a quiet frame goes at once and later
// ones wait for the next frame of the window's screen; marks made meanwhile are all painted
// then. Lives as the window's child and watches its update requests.
class TFramePacer : public QObject {
public:
    explicit TFramePacer(QWidget& window);

    // The frame interval in use: the one set, else from the screen's refresh rate (60 Hz when
    // unknown).
    qint64 FrameIntervalNs() const;
    void SetFrameIntervalNs(qint64 interval) { FIntervalNs = interval; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Repaint();

    QWidget& FWindow;
    QTimer* FTimer;
    QElapsedTimer FLastRepaint;
    bool FRepainting = false;
    qint64 FIntervalNs = 0; // 0: the screen's
};
