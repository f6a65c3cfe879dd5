/*
 * Builds the words for the MIDI status in two stages, without keeping any state. MidiStatusText,
 * or NoMidiOutputText where no output can be offered, turns the output's state into a route, a
 * condition and a tip. MidiStatusLabels then lays these over the hints and the pointer's note, and
 * LabelTip settles the tooltip once it is known how much of a text fits. An empty string means
 * nothing to say at each stage, and decides which text gives way to which.
 */
#include "app/MidiStatusText.h"

#include <QCoreApplication>

namespace {

// Free functions have no tr() of their own; under another context name these strings would miss
// the window's translations.
QString Tr(const char* text) {
    return QCoreApplication::translate("TMainForm", text);
}

QString ConnectionsText(int count) {
    if (count == 0)
        return Tr("no connections");
    return count == 1 ? Tr("1 connection") : Tr("%1 connections").arg(count);
}

// Two paragraphs of a tooltip, either of which may be empty.
QString JoinTips(const QString& first, const QString& second) {
    if (first.isEmpty() || second.isEmpty())
        return first + second;
    return first + QStringLiteral("\n\n") + second;
}

} // namespace

QString MidiConditionText(TMidiOutCondition condition) {
    switch (condition) {
    case TMidiOutCondition::mcNone:
        return {};
    case TMidiOutCondition::mcJackStopped:
        return Tr("JACK server stopped, waiting");
    case TMidiOutCondition::mcJackNotAnswering:
        return Tr("JACK server not answering");
    case TMidiOutCondition::mcAlsaGone:
        return Tr("ALSA sequencer not there");
    case TMidiOutCondition::mcOutputStuck:
        return Tr("MIDI output stuck, messages dropped");
    case TMidiOutCondition::mcNoMidiSystem:
        return Tr("No MIDI system");
    }
    // Reached only by a value outside the enumerators; without a default above, a compiler can
    // warn of a condition that has no text.
    return {};
}

QString MidiConditionTip(TMidiOutCondition condition) {
    if (condition == TMidiOutCondition::mcNoMidiSystem)
        return Tr("No MIDI system (no JACK server, no ALSA sequencer)");
    return {};
}

TMidiStatusText MidiStatusText(const TMidiOutStatus& status) {
    TMidiStatusText text;
    if (!status.OwnPort.empty()) {
        text.Route = QString::fromStdString(status.OwnPort);
        // Zero is a count worth telling ("no connections"); a negative one leaves the port's name
        // alone.
        if (status.Connections >= 0)
            text.Route += QStringLiteral(" \u2192 ") + ConnectionsText(status.Connections);
    } else if (!status.Target.empty()) {
        text.Route = QStringLiteral("\u2192 ") + QString::fromStdString(status.Target);
        if (status.TargetMissing)
            text.Route += Tr(" (not there, waiting)");
    }
    text.Condition = MidiConditionText(status.Condition);
    text.ConditionTip = MidiConditionTip(status.Condition);
    return text;
}

TMidiStatusText NoMidiOutputText(TMidiOutCondition problem) {
    return {Tr("No MIDI output"), MidiConditionText(problem), MidiConditionTip(problem)};
}

std::array<TLabelText, 2> MidiStatusLabels(const TMidiStatusText& status,
                                           const std::array<TLabelText, 2>& hints,
                                           const TLabelText& pointerNote, bool padOn) {
    const bool noted = !pointerNote.Text.isEmpty();
    const TLabelText& second = noted ? pointerNote : hints[1];
    if (padOn) {
        if (status.Condition.isEmpty())
            return {TLabelText{status.Route, {}}, second};
        // The condition takes the route's place, so the route moves to the tooltip: with an empty
        // tip and the route "Halumo:out", the tooltip is just "Halumo:out".
        return {TLabelText{status.Condition, JoinTips(status.ConditionTip, status.Route)}, second};
    }
    // The first hint's tip stays even when the route replaces its text. On the second label a
    // condition displaces the note or hint, of which only the tip survives, after the condition's
    // own.
    return {TLabelText{status.Route.isEmpty() ? hints[0].Text : status.Route, hints[0].Tip},
            status.Condition.isEmpty()
                ? second
                : TLabelText{status.Condition, JoinTips(status.ConditionTip, second.Tip)}};
}

QString LabelTip(const TLabelText& label, const QString& shown) {
    return shown == label.Text ? label.Tip : JoinTips(label.Text, label.Tip);
}

QString RecordingProgressText(int percent) {
    return Tr("Reading recording\u2026 %1 %").arg(percent);
}
