#include "app/CommandLine.h"
#include "app/DisplayCheck.h"
#include "app/ErrorBox.h"
#include "app/MainForm.h"
#include "app/SetupController.h"
#include "midi/MidiOutput.h"
#include "platform/linux/RealPlatform.h"
#include "platform/linux/midi/LinuxMidiOutService.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QDialog>
#include <QIcon>
#include <QSocketNotifier>
#include <QTimer>

#include <xcb/xcb.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// SIGINT, SIGTERM, SIGHUP (the terminal went) and SIGQUIT close the window like its close
// button, so the pad is given back and the notes are switched off, and end the run, also while a
// box or a dialog is shown (its exec() returns as if cancelled) and while start-up shows one. The
// handler only writes to a socket; the UI thread does the rest. The handler is installed as soon
// as the application object stands: a signal that comes before the window does waits in the
// socket until the first event loop, nested or not, runs.
int SignalSocket[2] = {-1, -1};
bool EndRequested = false; // UI thread

void OnSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(SignalSocket[0], &byte, 1);
}

void CatchSignals() {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, SignalSocket) != 0)
        return;
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        sigaction(signal, &action, nullptr);
}

void EndOnSignals(QWidget& window) {
    if (SignalSocket[1] < 0)
        return;
    auto* notifier = new QSocketNotifier(SignalSocket[1], QSocketNotifier::Read, &window);
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window] {
        char byte;
        [[maybe_unused]] const auto read = ::read(SignalSocket[1], &byte, 1);
        EndRequested = true;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible())
                dialog->reject();
        window.close();
        // Every event loop running ends, the nested ones of boxes too, and one started later
        // (a box shown on the way out) returns at once.
        QCoreApplication::exit(0);
    });
}

// A window destroyed by another X client (the window itself is gone, the connection stays):
// Qt would run on without a window, so close it as the close button would.
class TWindowDestroyedFilter : public QAbstractNativeEventFilter {
public:
    explicit TWindowDestroyedFilter(QWidget& window) : FWindow(window) {}

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7F) != XCB_DESTROY_NOTIFY)
            return false;
        const auto* destroyed = static_cast<const xcb_destroy_notify_event_t*>(message);
        if (destroyed->window == static_cast<xcb_window_t>(FWindow.winId()))
            QTimer::singleShot(0, &FWindow, [this] { FWindow.close(); });
        return false;
    }

private:
    QWidget& FWindow;
};

// When the display connection breaks, Qt ends the process with exit() from inside the event
// loop, and the window is never destroyed: the notes it left sounding and the controllers it
// moved are taken back here, and the queued messages go out before the process ends.
TMainForm* LiveForm = nullptr;
TLinuxMidiOutService* LiveMidi = nullptr;

void CleanUpMidiAtExit() {
    if (LiveForm == nullptr)
        return;
    TMainForm* form = LiveForm;
    LiveForm = nullptr;
    TMidiOutputPort& port = form->MidiOutput();
    const TMidiOutHandle handle = port.DeviceHandle();
    port.AllNotesOff();
    port.ResetControllers();
    if (LiveMidi != nullptr) {
        LiveMidi->Reset(handle);
        LiveMidi->Shutdown();
    }
    if (TLinuxMidiOutService::ThreadLeftBehind()) {
        std::fflush(nullptr);
        _exit(EXIT_FAILURE);
    }
}

} // namespace

int main(int argc, char* argv[]) {
    // The command line is answered before Qt starts, so that it needs no display.
    const TCommandLine commandLine = ParseCommandLine({argv + 1, argv + argc});
    switch (commandLine.Action) {
    case TCommandLine::caHelp:
        std::fputs(HelpText().c_str(), stdout);
        return 0;
    case TCommandLine::caVersion:
        std::fputs(VersionText().c_str(), stdout);
        return 0;
    case TCommandLine::caError:
        std::fprintf(stderr, "%s\n", commandLine.Message.c_str());
        return ExitUsage;
    case TCommandLine::caRun:
        break;
    }
    const std::string noDisplay = NoDisplayMessage(qgetenv("QT_QPA_PLATFORM"), qgetenv("DISPLAY"),
                                                   qgetenv("WAYLAND_DISPLAY"));
    if (!noDisplay.empty()) {
        std::fprintf(stderr, "%s\n", noDisplay.c_str());
        return ExitNoDisplay;
    }
    // Prefer X11 (Xwayland) wherever it is there: the more-options window is placed beside the
    // main window, which a Wayland client cannot do. QT_QPA_PLATFORM=wayland (or a desktop without
    // Xwayland) runs natively, where the compositor's pointer constraints hold the mouse pad's
    // pointer.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    // The pad becomes a native window for the grab; its siblings need not.
    QApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
    auto displayCheck = std::make_unique<TDisplayCheck>();
    QApplication app(argc, argv);
    displayCheck.reset();
    // Every pointer move is a pad event. Qt's xcb plugin merges queued moves and turns its
    // merging on while the application object is made, so it is switched off only now.
    QCoreApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, false);
    QCoreApplication::setAttribute(Qt::AA_CompressTabletEvents, false);
    QApplication::setApplicationName(QStringLiteral("Halumo"));
    QGuiApplication::setDesktopFileName(QStringLiteral("halumo"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/halumo.svg")));
    CatchSignals();
    int result = 0;
    {
        TPlatform platform = MakeRealPlatform();
        LiveMidi = dynamic_cast<TLinuxMidiOutService*>(platform.MidiOut.get());
        // Whoever started Halumo from a terminal reads there too what went wrong at start, such
        // as why the set-up named on the command line is not open.
        bool starting = true;
        QWidget* boxParent = nullptr;
        platform.ErrorBox = [&starting, &boxParent](const QString& message) {
            if (starting)
                std::fprintf(stderr, "halumo: %s\n", qPrintable(ErrorBoxText(message)));
            ShowErrorBox(boxParent, message);
        };
        TMainForm mainForm(std::move(platform));
        boxParent = &mainForm;
        LiveForm = &mainForm;
        std::atexit(CleanUpMidiAtExit);
        EndOnSignals(mainForm);
        // halumo FILE: the set-up to start with.
        auto* setups = new TSetupController(mainForm);
        if (!commandLine.File.empty())
            setups->OpenFile(QByteArray::fromStdString(commandLine.File));
        starting = false;
        TWindowDestroyedFilter destroyedFilter(mainForm);
        app.installNativeEventFilter(&destroyedFilter);
        // A signal that came while start-up showed a box ends the run here.
        if (!EndRequested) {
            mainForm.show();
            result = QApplication::exec();
        }
        app.removeNativeEventFilter(&destroyedFilter);
        LiveForm = nullptr;
    }
    LiveMidi = nullptr;
    // A MIDI thread stuck in a server that does not answer must not hold up the end.
    if (TLinuxMidiOutService::ThreadLeftBehind()) {
        std::fflush(nullptr);
        _exit(result);
    }
    return result;
}
