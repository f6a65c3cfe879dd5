#pragma once

#include "midi/MpeSettings.h"

class TMidiOutputPort;

// The channels of an MPE zone: the manager and its members, 0..15 (MIDI channels 1..16). A lower
// zone is managed from channel 1 with members 2, 3, ...; an upper one from 16 with 15, 14, ...
struct TMpeZone {
    bool Upper = false;
    int Members = 15; // 1..15

    static TMpeZone Of(const TMpeSettings& settings) {
        return {settings.UpperZone, settings.Members};
    }
    int Manager() const { return Upper ? 15 : 0; }
    // The channel of member index 0..Members-1: the nearest to the manager first.
    int Member(int index) const { return Upper ? 14 - index : 1 + index; }
    // The member index of a channel, or -1 when the channel is no member.
    int MemberIndex(int channel) const {
        const int index = Upper ? 14 - channel : channel - 1;
        return index >= 0 && index < Members ? index : -1;
    }
    bool operator==(const TMpeZone&) const = default;
};

// Tells a synth the zone: the MPE Configuration Message on the manager (registered parameter 6,
// data entry = members), the manager's bend range (2) and every member's (bendRange semitones),
// each registered parameter followed by the null parameter so that no later data entry changes
// it. members 0 (with any bendRange) gives the zone up.
void SendMpeConfiguration(const TMpeZone& zone, int bendRange, TMidiOutputPort& output);
