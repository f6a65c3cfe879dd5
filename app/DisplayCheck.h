#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <string>

// The one-line reason why no window can open when neither DISPLAY nor WAYLAND_DISPLAY is set
// and no other Qt platform (offscreen, vnc, ...) is chosen in QT_QPA_PLATFORM; empty when a
// window may open.
std::string NoDisplayMessage(const QByteArray& qpaPlatform, const QByteArray& display,
                             const QByteArray& waylandDisplay);

// The one line printed when the platform plugin could not open the display: Qt's reason and
// the two variables that name the display.
std::string DisplayFailedMessage(const std::string& reason, const QByteArray& display,
                                 const QByteArray& waylandDisplay);

// Watches the creation of the application object: Qt ends the process with an abort when it
// cannot open the display. While this object lives, Qt's messages are held back; a fatal one
// prints DisplayFailedMessage and ends the process with ExitNoDisplay instead. Once the
// application object stands, the destructor hands the held messages on as usual.
class TDisplayCheck {
public:
    TDisplayCheck();
    ~TDisplayCheck();
    TDisplayCheck(const TDisplayCheck&) = delete;
    TDisplayCheck& operator=(const TDisplayCheck&) = delete;

private:
    QtMessageHandler FPrevious;
};
