// Plays fingers into a MIDI output as the window does with several fingers on: the voices
// (lower zone, 15 members, bend range 48, X over notes 42..90) through the output port and the
// real Linux MIDI service, at 125 frames a second. The fingers land at their first X, hold, slide
// to their second X, hold, and lift; then the output is closed as at shut-down.
//
//   mpe_play DEVICE HOLD SLIDE X1:X1' [X2:X2' ...]   DEVICE as the device list names it
//                                                      ("JACK: fluidsynth:midi_00"); seconds
#include "fixtures/LonePort.h"
#include "midi/MidiOutput.h"
#include "midi/MpeVoices.h"
#include "platform/linux/midi/LinuxMidiOutService.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr double FrameMs = 8;

int FindDevice(IMidiOutService& service, const std::string& wanted) {
    QElapsedTimer waited;
    waited.start();
    // The service lists the ports from a thread of its own: give it a moment to find them.
    while (waited.elapsed() < 10000) {
        for (int id = 0; id < service.DeviceCount(); ++id) {
            if (service.DeviceName(id) == wanted)
                return id;
        }
        QCoreApplication::processEvents();
        QThread::msleep(50);
    }
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 5) {
        std::fprintf(stderr, "usage: mpe_play DEVICE HOLD SLIDE X:X' [X:X' ...]\n");
        return 2;
    }
    const std::string device = argv[1];
    const double hold = std::atof(argv[2]) * 1000, slide = std::atof(argv[3]) * 1000;
    std::vector<std::pair<double, double>> paths;
    for (int i = 4; i < argc; ++i) {
        const std::string path = argv[i];
        const std::size_t colon = path.find(':');
        paths.emplace_back(std::atof(path.substr(0, colon).c_str()),
                           std::atof(path.substr(colon + 1).c_str()));
    }

    TLinuxMidiOutService service;
    const int id = FindDevice(service, device);
    if (id < 0) {
        std::fprintf(stderr, "mpe_play: no device \"%s\"\n", device.c_str());
        return 1;
    }
    TLonePort port(service);
    port.SetSysexLatency(0);
    port.SetPortId(id);
    port.SetActive(true);
    TMpeVoices voices;
    TMpeSettings settings;
    settings.Enabled = true;
    settings.Velocity = 100;
    voices.SetSettings(settings, {});

    QElapsedTimer clock;
    clock.start();
    std::vector<TMpeTouch> touches(paths.size());
    const double total = 2 * hold + slide;
    for (double now = 0; now <= total; now += FrameMs) {
        const double along = now < hold ? 0 : now < hold + slide ? (now - hold) / slide : 1;
        for (std::size_t i = 0; i < paths.size(); ++i)
            touches[i] = {static_cast<int>(i),
                          paths[i].first + (paths[i].second - paths[i].first) * along,
                          0.5,
                          0.6,
                          true,
                          false};
        voices.Frame(touches, now, port);
        QCoreApplication::processEvents();
        const qint64 wait = static_cast<qint64>(now + FrameMs) - clock.elapsed();
        if (wait > 0)
            QThread::msleep(static_cast<unsigned long>(wait));
    }
    voices.Frame({}, total + FrameMs, port);
    QThread::msleep(200);
    port.SetActive(false);
    return 0;
}
