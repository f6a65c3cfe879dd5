/*
 * Announces an MPE zone to a synth as registered parameters, or gives it up when it has no
 * members.
 */
#include "midi/MpeZone.h"

#include "midi/MidiUtils.h"

namespace {

// Registered parameters: 0 pitch-bend sensitivity, 6 the MPE Configuration Message.
constexpr int BendSensitivity = 0;
constexpr int MpeConfiguration = 6;

} // namespace

void SendMpeConfiguration(const TMpeZone& zone, int bendRange, TMidiOutputPort& output) {
    SendRegisteredParameter(output, zone.Manager(), MpeConfiguration, zone.Members);
    if (zone.Members <= 0)
        return;
    // The ranges must follow the configuration message, because a receiver sets them to the MPE
    // defaults on getting it.
    SendRegisteredParameter(output, zone.Manager(), BendSensitivity, MpeManagerBendRange, 0);
    for (int i = 0; i < zone.Members; ++i)
        SendRegisteredParameter(output, zone.Member(i), BendSensitivity, bendRange, 0);
}
