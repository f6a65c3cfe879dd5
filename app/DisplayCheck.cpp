#include "app/DisplayCheck.h"
#include "app/CommandLine.h"

#include <QList>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

struct THeldMessage {
    QtMsgType Type;
    std::string Category;
    QString Text;
};

// Only touched by the thread that creates the application object, while TDisplayCheck lives.
std::vector<THeldMessage> HeldMessages;

std::string Shown(const char* name, const QByteArray& value) {
    return value.isEmpty() ? std::string(name) + " is not set"
                           : std::string(name) + "=" + value.toStdString();
}

void HoldMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type != QtFatalMsg) {
        HeldMessages.push_back({type, context.category ? context.category : "default", text});
        return;
    }
    // The first held warning from the platform plugin says what went wrong ("could not connect
    // to display :5"); Qt's fatal text only says that no plugin could start.
    std::string reason = text.section(QLatin1Char('\n'), 0, 0).toStdString();
    for (const THeldMessage& held : HeldMessages)
        if (held.Category.starts_with("qt.qpa") && held.Type != QtDebugMsg) {
            reason = held.Text.section(QLatin1Char('\n'), 0, 0).toStdString();
            break;
        }
    const std::string line =
        DisplayFailedMessage(reason, qgetenv("DISPLAY"), qgetenv("WAYLAND_DISPLAY"));
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    // Not exit(): the application object is half built, and its destructors must not run.
    std::_Exit(ExitNoDisplay);
}

} // namespace

std::string NoDisplayMessage(const QByteArray& qpaPlatform, const QByteArray& display,
                             const QByteArray& waylandDisplay) {
    if (!display.isEmpty() || !waylandDisplay.isEmpty())
        return {};
    // QT_QPA_PLATFORM may list several plugins ("wayland;xcb"), each with options after a ':'.
    for (const QByteArray& entry : qpaPlatform.split(';')) {
        const qsizetype colon = entry.indexOf(':');
        const QByteArray name = (colon < 0 ? entry : entry.first(colon)).trimmed();
        if (!name.isEmpty() && name != "xcb" && !name.startsWith("wayland"))
            return {};
    }
    return "halumo: no display to open the window on: neither DISPLAY nor WAYLAND_DISPLAY is "
           "set (start Halumo from the desktop, or set DISPLAY)";
}

std::string DisplayFailedMessage(const std::string& reason, const QByteArray& display,
                                 const QByteArray& waylandDisplay) {
    return "halumo: cannot open the window: " + reason + " (" + Shown("DISPLAY", display) + ", " +
           Shown("WAYLAND_DISPLAY", waylandDisplay) + ")";
}

TDisplayCheck::TDisplayCheck() : FPrevious(qInstallMessageHandler(HoldMessage)) {}

TDisplayCheck::~TDisplayCheck() {
    qInstallMessageHandler(FPrevious);
    for (const THeldMessage& held : HeldMessages) {
        const QMessageLogContext context(nullptr, 0, nullptr, held.Category.c_str());
        if (FPrevious)
            FPrevious(held.Type, context, held.Text);
    }
    HeldMessages.clear();
}
