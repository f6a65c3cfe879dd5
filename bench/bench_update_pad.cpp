// Cost of one pad event: the mapping and port part (all ten messages) and the repaint, each
// beside its floor measured in the same run.
#include "AllocationCounter.h"
#include "app/MainForm.h"
#include "fakes/FakeCursor.h"
#include "fakes/FakeTouchpad.h"
#include "fakes/NullMidiOutService.h"
#include "midi/MidiOutput.h"
#include "midi/PadMapping.h"
#include "view/PadView.h"

#include <QApplication>
#include <QCheckBox>
#include <QImage>

#include <benchmark/benchmark.h>

namespace {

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

void BM_MappingAndPort(benchmark::State& state) {
    TNullMidiOutService service;
    TMidiOutputPort port(service);
    port.SetSysexLatency(0);
    port.SetActive(true);
    const TPadMapping mapping = EverythingOn();
    int xHeld = NoHeldNote, yHeld = NoHeldNote;
    SendPadMessages(pePress, Places[0], mapping, xHeld, yHeld, port);
    std::size_t i = 0;
    const std::size_t before = AllocationCount();
    for (auto _ : state)
        SendPadMessages(peDrag, Places[++i & 1], mapping, xHeld, yHeld, port);
    state.counters["allocs_per_event"] =
        static_cast<double>(AllocationCount() - before) / static_cast<double>(state.iterations());
    state.counters["messages_per_event"] = 10;
    port.SetActive(false);
}
BENCHMARK(BM_MappingAndPort);

void BM_DrawPadPicture(benchmark::State& state) {
    QImage picture(PadWidth, PadHeight, QImage::Format_RGB32);
    std::size_t i = 0;
    for (auto _ : state) {
        PaintPad(picture, Places[++i & 1], peDrag);
        benchmark::DoNotOptimize(picture.constBits());
    }
}
BENCHMARK(BM_DrawPadPicture);

// Floor of a repaint: filling the same picture once.
void BM_FillPictureFloor(benchmark::State& state) {
    QImage picture(PadWidth, PadHeight, QImage::Format_RGB32);
    for (auto _ : state) {
        picture.fill(Qt::white);
        benchmark::DoNotOptimize(picture.constBits());
    }
}
BENCHMARK(BM_FillPictureFloor);

// The whole UpdatePad of the window: clamp, picture, gauges, reading the controls, ten messages.
void BM_UpdatePadWindow(benchmark::State& state) {
    TPlatform platform;
    platform.MidiOut = std::make_unique<TNullMidiOutService>();
    platform.Touchpad = std::make_unique<TFakeTouchpad>();
    platform.Cursor = std::make_unique<TFakeCursor>();
    platform.ErrorBox = [](const QString&) {};
    TMainForm form(std::move(platform));
    form.MidiOutput().SetSysexLatency(0);
    for (QCheckBox* box :
         {form.XNoteCheck, form.YNoteCheck, form.XPitchCheck, form.YPitchCheck, form.ZPitchCheck,
          form.XControlCheck, form.YControlCheck, form.ZControlCheck})
        box->setChecked(true);
    std::size_t i = 0;
    for (auto _ : state) {
        form.PadPosition = Places[++i & 1];
        form.UpdatePad(peDrag);
    }
}
BENCHMARK(BM_UpdatePadWindow);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
