#pragma once

#include "fakes/FakeMidiOutService.h"
#include "midi/MidiOutput.h"
#include "midi/PadMapping.h"

#include <QList>
#include <QMetaType>
#include <QStringList>

#include <string>

// One pad event of a played sequence: its kind and the position it brings.
struct TPadStep {
    TPadEvent Event;
    double X, Y, Z;
};
Q_DECLARE_METATYPE(QList<TPadStep>)

// Plays the steps through SendPadMessages, from no held note, into a port open on a fake
// service; the messages sent, as "90 3C 7F".
inline QStringList PlayPadSteps(const TPadMapping& mapping, const QList<TPadStep>& steps) {
    TFakeMidiOutService service;
    TMidiOutputPort port(service);
    port.SetSysexLatency(0);
    port.SetActive(true);
    int xHeld = NoHeldNote;
    int yHeld = NoHeldNote;
    for (const TPadStep& step : steps)
        SendPadMessages(step.Event, {step.X, step.Y, step.Z}, mapping, xHeld, yHeld, port);
    QStringList sent;
    for (const std::string& m : service.Messages())
        sent << QString::fromStdString(m);
    port.SetActive(false);
    return sent;
}
