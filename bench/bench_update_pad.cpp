// Cost of one pad event as a user gets it: the real window shown on an X server through xcb,
// sending through RtMidi to a JACK server, each figure beside its floor from the same run (a
// bare fill of the pad's picture; ten RtMidi sends on a JACK port of their own). Allocations are
// counted at the malloc level on the UI thread. Starts an X server (Xvfb) and a JACK server (dummy
// driver, 256 frames) of its own; without them the window cases are skipped with the reason.
#include "AllocationCounter.h"
#include "app/MainForm.h"
#include "fakes/NullMidiOutService.h"
#include "fixtures/LonePort.h"
#include "midi/MidiOutput.h"
#include "midi/PadMapping.h"
#include "platform/linux/RealPlatform.h"
#include "support/JackServer.h"
#include "support/Xvfb.h"
#include "view/PadLayout.h"
#include "view/PadView.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QWindow>

#include <benchmark/benchmark.h>
#include <rtmidi/RtMidi.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace {

// RtMidi's JACK output queues messages in a ring buffer of 16 KiB (about 230 events of ten
// messages) that each process cycle empties: timing pauses after each batch until it has
// drained, so that what is measured is the event and not the wait for the server.
constexpr int JackBatch = 100;
constexpr auto JackDrainPause = std::chrono::milliseconds(15);
constexpr int JackIterations = JackBatch * 50;

TPadMapping EverythingOn() {
    TPadMapping m;
    for (TAxisMapping* axis : {&m.X, &m.Y, &m.Z}) {
        axis->Pitch = true;
        axis->Control = true;
    }
    m.X.Note = true;
    m.Y.Note = true;
    m.ZVelocity = true;
    return m;
}

// Drags between two places a few notes apart, so each event sends a note off and a note on
// per axis: ten messages.
const TPadPosition Places[2] = {{0.25, 0.25, 0.6}, {0.75, 0.75, 0.9}};

bool WindowSystem() {
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

bool JackRunning = false;
std::string JackSkipReason = "no JACK server";
std::string XSkipReason = "no X server";

bool JackServer() {
    return JackRunning;
}

// Pauses the clock after every batch, for RtMidi's JACK ring buffer to drain.
void DrainAfterBatch(benchmark::State& state, int i) {
    if (i % JackBatch == JackBatch - 1) {
        state.PauseTiming();
        std::this_thread::sleep_for(JackDrainPause);
        state.ResumeTiming();
    }
}

void BM_MappingAndPort(benchmark::State& state) {
    TNullMidiOutService service;
    TLonePort port(service);
    port.SetActive(true);
    const TPadMapping mapping = EverythingOn();
    THeldNote xHeld, yHeld;
    SendPadMessages(pePress, Places[0], mapping, xHeld, yHeld, port);
    std::size_t i = 0;
    const std::size_t before = ThreadAllocationCount();
    for (auto _ : state)
        SendPadMessages(peDrag, Places[++i & 1], mapping, xHeld, yHeld, port);
    state.counters["allocs_per_event"] = static_cast<double>(ThreadAllocationCount() - before) /
                                         static_cast<double>(state.iterations());
    port.SetActive(false);
}
BENCHMARK(BM_MappingAndPort);

// Floor of a repaint: filling the pad's picture once.
void BM_FillPictureFloor(benchmark::State& state) {
    QImage picture(PadWidth, PadHeight, QImage::Format_RGB32);
    for (auto _ : state) {
        picture.fill(Qt::white);
        benchmark::DoNotOptimize(picture.constBits());
    }
}
BENCHMARK(BM_FillPictureFloor);

// The whole picture painted again; UpdatePad paints only the two rings' pixels.
void BM_PaintPad(benchmark::State& state) {
    QImage picture(PadWidth, PadHeight, QImage::Format_RGB32);
    std::size_t i = 0;
    const std::size_t before = ThreadAllocationCount();
    for (auto _ : state) {
        PaintPad(picture, Places[++i & 1], peDrag);
        benchmark::DoNotOptimize(picture.constBits());
    }
    state.counters["allocs_per_call"] = static_cast<double>(ThreadAllocationCount() - before) /
                                        static_cast<double>(state.iterations());
}
BENCHMARK(BM_PaintPad);

// The pad image's repaint while several fingers play: the picture put on the widget, then five
// voices' rings over it as before the layout, or the notes' layout (four rows, chromatic: 196
// lines and their names, drawn once beforehand) and the five rings with their labels.
enum TRepaint { rpPicture, rpRings, rpLayoutAndLabels };
void Repaint(benchmark::State& state, TRepaint what) {
    QImage picture(PadWidth, PadHeight, QImage::Format_RGB32);
    PaintPad(picture, Places[0], peDrag);
    QImage widget(PadWidth, PadHeight, QImage::Format_ARGB32_Premultiplied);
    TMpeSettings settings;
    settings.Rows = 4;
    const QImage notes = PadLayoutImage(TPadLayout::Of(settings, {}), picture.size());
    const TPadVoice voices[] = {{{0.1, 0.1, 0.5}, 46, 12},
                                {{0.3, 0.3, 0.6}, 61, -4},
                                {{0.5, 0.5, 0.7}, 76, 0},
                                {{0.7, 0.7, 0.8}, 91, 30},
                                {{0.9, 0.9, 0.9}, 106, -45}};
    for (auto _ : state) {
        QPainter painter(&widget);
        painter.drawImage(0, 0, picture);
        if (what == rpRings) {
            painter.setPen(QPen(QColor(PadVoiceColor), 3));
            for (const TPadVoice& voice : voices) {
                const TPadRing ring = PadRing(voice.Position, PadWidth, PadHeight);
                painter.drawEllipse(QPoint(ring.CenterX, ring.CenterY), ring.Radius, ring.Radius);
            }
        } else if (what == rpLayoutAndLabels) {
            painter.drawImage(0, 0, notes);
            PaintPadVoices(painter, voices, picture.size());
        }
        painter.end();
        benchmark::DoNotOptimize(widget.constBits());
    }
}
void BM_RepaintPicture(benchmark::State& state) {
    Repaint(state, rpPicture);
}
BENCHMARK(BM_RepaintPicture);
void BM_RepaintFiveRings(benchmark::State& state) {
    Repaint(state, rpRings);
}
BENCHMARK(BM_RepaintFiveRings);
void BM_RepaintLayoutAndFiveLabelledRings(benchmark::State& state) {
    Repaint(state, rpLayoutAndLabels);
}
BENCHMARK(BM_RepaintLayoutAndFiveLabelledRings);

// Floor of the MIDI part: ten of RtMidi's own sends on a JACK port of its own.
void BM_RtMidiTenSendsFloor(benchmark::State& state) {
    if (!JackServer()) {
        state.SkipWithError(JackSkipReason.c_str());
        return;
    }
    RtMidiOut out(RtMidi::UNIX_JACK, "HalumoBenchFloor");
    out.openVirtualPort("floor");
    const std::uint8_t messages[2][3] = {{0xE0, 0x00, 0x40}, {0xB0, 0x01, 0x40}};
    int i = 0;
    for (auto _ : state) {
        DrainAfterBatch(state, i);
        for (int m = 0; m < 10; ++m)
            out.sendMessage(messages[m & 1], 3);
        ++i;
    }
    out.closePort();
    std::this_thread::sleep_for(JackDrainPause);
}
BENCHMARK(BM_RtMidiTenSendsFloor)->Iterations(JackIterations);

// The real window, shown, sending through the real RtMidi service on its JACK port.
class TShownWindow {
public:
    TShownWindow() : FForm(MakeRealPlatform()) {
        const int jack = FForm.MidiDeviceCombo->findText(QStringLiteral("JACK: Halumo:out"));
        if (jack < 0)
            return;
        FForm.MidiDeviceCombo->setCurrentIndex(jack);
        FForm.MidiDeviceComboClick();
        for (QCheckBox* box :
             {FForm.XNoteCheck, FForm.YNoteCheck, FForm.XPitchCheck, FForm.YPitchCheck,
              FForm.ZPitchCheck, FForm.XControlCheck, FForm.YControlCheck, FForm.ZControlCheck})
            box->setChecked(true);
        FForm.show();
        QElapsedTimer waited;
        waited.start();
        while (!(FForm.windowHandle() && FForm.windowHandle()->isExposed()) &&
               waited.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        // Let the first paints and the window manager's traffic settle.
        while (waited.elapsed() < 5500)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        FReady = FForm.windowHandle() && FForm.windowHandle()->isExposed() &&
                 FForm.MidiOutput().Active();
    }
    ~TShownWindow() { FForm.close(); }

    // The reason why the window cannot be measured, or nullptr.
    const char* NotReady() const {
        if (!WindowSystem())
            return XSkipReason.c_str();
        if (!JackServer())
            return JackSkipReason.c_str();
        return FReady ? nullptr : "the window was not shown or its JACK port did not open";
    }
    TMainForm& Form() { return FForm; }

private:
    TMainForm FForm;
    bool FReady = false;
};

// UpdatePad alone: clamp, picture, gauges, reading the controls, ten messages to JACK.
void BM_UpdatePadShown(benchmark::State& state) {
    TShownWindow window;
    if (const char* reason = window.NotReady()) {
        state.SkipWithError(reason);
        return;
    }
    TMainForm& form = window.Form();
    int i = 0;
    std::size_t allocations = 0;
    for (auto _ : state) {
        DrainAfterBatch(state, i);
        const TPadPosition& place = Places[++i & 1];
        const std::size_t before = ThreadAllocationCount();
        form.PlayPad(peDrag, place);
        allocations += ThreadAllocationCount() - before;
    }
    state.counters["allocs_per_event"] =
        static_cast<double>(allocations) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_UpdatePadShown)->Iterations(JackIterations)->UseRealTime();

// UpdatePad and then the event loop, as when events come back to back: the window's repaints,
// held to the display's pace, are shared among the events of a frame.
void BM_UpdatePadAndEventLoop(benchmark::State& state) {
    TShownWindow window;
    if (const char* reason = window.NotReady()) {
        state.SkipWithError(reason);
        return;
    }
    TMainForm& form = window.Form();
    int i = 0;
    for (auto _ : state) {
        DrainAfterBatch(state, i);
        form.PlayPad(peDrag, Places[++i & 1]);
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_UpdatePadAndEventLoop)->Iterations(JackIterations)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    TXvfb xvfb;
    if (const std::string failure = xvfb.Start(); failure.empty()) {
        qputenv("DISPLAY", xvfb.Display().c_str());
        qputenv("QT_QPA_PLATFORM", "xcb");
    } else {
        XSkipReason = "no X server (Xvfb): " + failure;
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    TJackServer jack("bench");
    if (const std::string failure = jack.Start(); failure.empty()) {
        jack.Use();
        JackRunning = true;
    } else {
        JackSkipReason = "no JACK server (jackd -d dummy): " + failure;
    }
    QApplication app(argc, argv);
    QCoreApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, false);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
