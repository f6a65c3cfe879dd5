#pragma once

#include "midi/AxisTuning.h"
#include "midi/MpeSettings.h"
#include "midi/MpeVoices.h"
#include "midi/ReceiverChange.h"
#include "pad/PadState.h"

#include <QObject>

#include <functional>
#include <span>

class QTimer;
class TMidiOutputPort;

// "Several fingers (MPE)" in the window: turns the touchpad's contacts, or the mouse as one
// voice, into the voices' frames, keeps the synth told of the zone, runs the glides between
// frames, and ends the voices on every ending it is told of. Owned by the window; UI thread.
class TMpeController : public QObject {
public:
    TMpeController(TMidiOutputPort& output, QObject* owner);

    bool On() const { return FVoices.Settings().Enabled; }
    // New settings or pitch tuning. Switching on tells the synth the zone; switching off or
    // moving the zone ends every voice first (and gives the old zone up).
    void Apply(const TMpeSettings& settings, const TAxisTuning& pitch);

    // One touchpad frame: every contact in it as a touch (PacketTouches).
    void TouchpadFrame(std::span<const TMpeTouch> touches);
    // The mouse as one voice: it sounds from a press until the release.
    void MouseFrame(TPadEvent event, const TPadPosition& position);
    // After the output opened, closed or moved to another device.
    void FollowOutput();
    // The receivers behind the output changed: one that joined is told the zone (once no voice
    // sounds); at a returning server or device, where the notes were ended, the voices end too
    // and the fingers still down stay silent until lifted.
    void ReceiverChanged(TReceiverChange change);
    // Every ending: keepContacts for those that leave the fingers on the pad (output off,
    // All Notes Off): they stay silent until lifted.
    void EndAll(bool keepContacts);
    // After the output reset its controllers.
    void ResetControllers();
    // The pad went on (with the touchpad or the mouse) or off. Going off, or on with the
    // touchpad, ends the voices, the mouse's too: the touchpad's contacts and the mouse's button
    // are followed afresh. Going on with the mouse keeps the voice of the click that did it.
    void PadSwitched(bool on, bool touchpad);

    const TMpeVoices& Voices() const { return FVoices; }

    // Milliseconds since some fixed moment; tests replace it.
    std::function<double()> Clock;
    // Runs after the voices changed outside a frame (glides, endings), e.g. to redraw.
    std::function<void()> OnVoicesChanged;
    QTimer* GlideTimer;

private:
    void FollowGlides();
    void GlideTimerTimer();

    TMidiOutputPort& FOutput;
    TMpeVoices FVoices;
    bool FMouseDown = false;
};
