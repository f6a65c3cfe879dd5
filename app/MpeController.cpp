/*
 * Feeds touchpad and mouse frames to one set of voices, stamped with the time from Clock, and
 * sends the result to the output. After each frame FollowGlides starts or stops the timer, which
 * advances unfinished glides until the next frame comes. Endings pass through EndAll, which also
 * stops that timer, and Apply ends the voices under the old settings before it installs new ones
 * that would not suit them.
 */
#include "app/MpeController.h"

#include "midi/MidiOutput.h"

#include <QElapsedTimer>
#include <QTimer>

#include <array>
#include <memory>

namespace {

constexpr int GlideTick = 10; // ms between the glides' steps while no frame comes

} // namespace

TMpeController::TMpeController(TMidiOutputPort& output, QObject* owner)
    : QObject(owner), GlideTimer(new QTimer(this)), FOutput(output) {
    // Shared because std::function needs a copyable callable: copies of Clock go on reading the
    // same timer. Dividing by 1e6 keeps fractions, so 1,500,000 ns reads as 1.5 ms.
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    Clock = [clock] { return static_cast<double>(clock->nsecsElapsed()) / 1e6; };
    GlideTimer->setInterval(GlideTick);
    connect(GlideTimer, &QTimer::timeout, this, [this] { GlideTimerTimer(); });
}

void TMpeController::Apply(const TMpeSettings& settings, const TAxisTuning& pitch) {
    const TMpeSettings& old = FVoices.Settings();
    const bool zoneMoved = TMpeZone::Of(settings) != FVoices.Zone();
    // A new bend range alone ends the voices but keeps the zone; only switching off or a moved
    // zone also gives it up.
    if (old.Enabled && (!settings.Enabled || zoneMoved || settings.BendRange != old.BendRange)) {
        EndAll(false);
        if (!settings.Enabled || zoneMoved) {
            // The synth may play the old zone's channels as ordinary ones again.
            TMpeSettings giveUp = old;
            // An MPE configuration with zero member channels switches the zone off at the
            // receiver.
            giveUp.Members = 0;
            if (FOutput.DeviceHandle() != 0)
                SendMpeConfiguration(TMpeZone::Of(giveUp), old.BendRange, FOutput);
            FVoices.ForgetOutput();
        }
    }
    FVoices.SetSettings(settings, pitch);
    if (settings.Enabled)
        FVoices.FollowOutput(FOutput);
}

void TMpeController::TouchpadFrame(std::span<const TMpeTouch> touches) {
    if (!On())
        return;
    FVoices.Frame(touches, Clock(), FOutput);
    FollowGlides();
}

void TMpeController::MouseFrame(TPadEvent event, const TPadPosition& position) {
    if (!On())
        return;
    if (event == pePress)
        FMouseDown = true;
    else if (event == peRelease)
        FMouseDown = false;
    TMpeTouch touch{MpeMouseId, position.X, position.Y, position.Z, true, true};
    // A frame lists what is down now, so a release is an empty frame, as is a move or drag with no
    // press before it.
    FVoices.Frame(std::span(&touch, FMouseDown ? 1 : 0), Clock(), FOutput);
    FollowGlides();
}

void TMpeController::FollowOutput() {
    if (On())
        FVoices.FollowOutput(FOutput);
}

void TMpeController::ReceiverChanged(TReceiverChange change) {
    if (!On() || change == TReceiverChange::rcNone)
        return;
    if (change == TReceiverChange::rcReturned)
        EndAll(true);
    FVoices.Retell();
    FVoices.FollowOutput(FOutput);
}

void TMpeController::EndAll(bool keepContacts) {
    // A button still held is remembered only with keepContacts; otherwise drags give empty frames
    // until the next press.
    FMouseDown = FMouseDown && keepContacts;
    // Read before the voices end, since afterwards it could no longer tell whether anything had
    // changed.
    const bool sounding = FVoices.Sounding() > 0;
    FVoices.EndAll(FOutput, keepContacts);
    GlideTimer->stop();
    if (sounding && OnVoicesChanged)
        OnVoicesChanged();
}

void TMpeController::ResetControllers() {
    if (On())
        FVoices.ResetControllers(FOutput);
}

void TMpeController::PadSwitched(bool on, bool touchpad) {
    if (On() && (!on || touchpad))
        EndAll(false);
}

void TMpeController::FollowGlides() {
    if (FVoices.Gliding()) {
        // Starting a running QTimer restarts its interval, so frames less than 10 ms apart would
        // keep putting the step off.
        if (!GlideTimer->isActive())
            GlideTimer->start();
    } else {
        GlideTimer->stop();
    }
}

void TMpeController::GlideTimerTimer() {
    // Needs no On() check: switching off goes through EndAll, which stops the timer.
    FVoices.Advance(Clock(), FOutput);
    FollowGlides();
}
