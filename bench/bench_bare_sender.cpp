// The floors that the end-to-end bench sets Halumo beside, each a JACK client "HalumoFloor" with
// one RtMidi output port "out":
//   bench_bare_sender xcb   the least a program can do: a bare X window whose every pointer
//                           move, read straight from the X connection, goes out at once as a
//                           pitch wheel (x in the window, low seven bits first)
//   bench_bare_sender qt    the same from a Qt window's mouse move handler, with Qt's motion
//                           merging off: what Qt's own event delivery adds
//   bench_bare_sender idle  an empty Qt window holding the port and doing nothing
//   bench_bare_sender wake  the same window with a bare thread that only wakes every 10 ms
//                           (a timerfd, no Qt): what waking at 100 Hz costs on this machine
//   bench_bare_sender tick  the same window with a 10 ms timer that sends at every tick the two
//                           messages of Halumo's starting mapping (a pitch wheel and a control
//                           change): the least that a 100 Hz spring can cost
// The windows stand at FloorWindowX, FloorWindowY. SIGINT or SIGTERM ends the program cleanly,
// so its JACK client leaves the server in order.

#include <QApplication>
#include <QMouseEvent>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <rtmidi/RtMidi.h>
#include <xcb/xcb.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int FloorWindowX = 650;
constexpr int FloorWindowY = 0;
constexpr int FloorWindowSize = 300;

int StopSocket[2] = {-1, -1};

void OnStopSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(StopSocket[0], &byte, 1);
}

void CatchStopSignals() {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, StopSocket) != 0)
        std::perror("socketpair");
    struct sigaction action = {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void SendPitch(RtMidiOut& out, int x) {
    const unsigned char message[3] = {0xE0, static_cast<unsigned char>(x & 0x7F),
                                      static_cast<unsigned char>((x >> 7) & 0x7F)};
    out.sendMessage(message, sizeof message);
}

int RunXcb(RtMidiOut& out) {
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    const xcb_setup_t* setup = xcb_get_setup(connection);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&screens);
    xcb_screen_t* screen = screens.data;
    const xcb_window_t window = xcb_generate_id(connection);
    const std::uint32_t values[2] = {screen->white_pixel, XCB_EVENT_MASK_POINTER_MOTION};
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, FloorWindowX,
                      FloorWindowY, FloorWindowSize, FloorWindowSize, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    xcb_map_window(connection, window);
    xcb_flush(connection);

    pollfd fds[2] = {{xcb_get_file_descriptor(connection), POLLIN, 0}, {StopSocket[1], POLLIN, 0}};
    for (;;) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            if ((event->response_type & 0x7F) == XCB_MOTION_NOTIFY)
                SendPitch(out, reinterpret_cast<xcb_motion_notify_event_t*>(event)->event_x);
            std::free(event);
        }
        if (xcb_connection_has_error(connection))
            break;
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            break;
        if (fds[1].revents & POLLIN)
            break;
    }
    xcb_disconnect(connection);
    return 0;
}

class TSendingWindow : public QWidget {
public:
    TSendingWindow(RtMidiOut* out) : FOut(out) { setMouseTracking(out != nullptr); }

protected:
    void mouseMoveEvent(QMouseEvent* event) override {
        if (FOut)
            SendPitch(*FOut, event->position().toPoint().x());
    }

private:
    RtMidiOut* FOut;
};

// Wakes every 10 ms, and does nothing else, until stop is set.
void WakeEvery10Ms(const std::atomic<bool>& stop) {
    const int timer = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
    const itimerspec period = {{0, 10'000'000}, {0, 10'000'000}};
    ::timerfd_settime(timer, 0, &period, nullptr);
    std::uint64_t expirations = 0;
    while (!stop.load() && ::read(timer, &expirations, sizeof expirations) > 0) {
    }
    ::close(timer);
}

int RunQt(int argc, char* argv[], RtMidiOut& out, bool sending, bool ticking, bool waking) {
    QApplication app(argc, argv);
    QCoreApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, false);
    QCoreApplication::setAttribute(Qt::AA_CompressTabletEvents, false);
    QSocketNotifier stop(StopSocket[1], QSocketNotifier::Read);
    QObject::connect(&stop, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    TSendingWindow window(sending ? &out : nullptr);
    window.setWindowTitle(QStringLiteral("HalumoFloor"));
    window.setGeometry(FloorWindowX, FloorWindowY, FloorWindowSize, FloorWindowSize);
    window.show();
    QTimer tick;
    tick.setInterval(10);
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&out] {
        const unsigned char pitch[3] = {0xE0, 0x00, 0x40};
        const unsigned char control[3] = {0xB0, 0x01, 0x40};
        out.sendMessage(pitch, sizeof pitch);
        out.sendMessage(control, sizeof control);
    });
    if (ticking)
        tick.start();
    std::atomic<bool> stopWaking{false};
    std::thread waker;
    if (waking)
        waker = std::thread(WakeEvery10Ms, std::cref(stopWaking));
    const int result = QApplication::exec();
    stopWaking.store(true);
    if (waker.joinable())
        waker.join();
    return result;
}

} // namespace

int main(int argc, char* argv[]) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode != "xcb" && mode != "qt" && mode != "idle" && mode != "wake" && mode != "tick") {
        std::fprintf(stderr, "usage: bench_bare_sender xcb|qt|idle|wake|tick\n");
        return 2;
    }
    CatchStopSignals();
    try {
        RtMidiOut out(RtMidi::UNIX_JACK, "HalumoFloor");
        out.openVirtualPort("out");
        const int result =
            mode == "xcb" ? RunXcb(out)
                          : RunQt(argc, argv, out, mode == "qt", mode == "tick", mode == "wake");
        out.closePort();
        return result;
    } catch (const RtMidiError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
