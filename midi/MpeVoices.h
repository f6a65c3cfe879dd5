#pragma once

#include "midi/AxisTuning.h"
#include "midi/MpeSettings.h"
#include "midi/MpeZone.h"
#include "pad/PadState.h"
#include "ports/MidiOutService.h"

#include <array>
#include <cstdint>
#include <span>

class TMidiOutputPort;

// A sounding voice, for the pad picture.
struct TMpeVoiceView {
    double X = 0, Y = 0, Z = 0; // as its touch gave them
    int Channel = 0;
    double Pitch = 0; // the pitch it sounds, in semitones (0..127, 60 = C4)
};

// Timings and thresholds of the voices.
namespace MpeTiming {
// A new contact plays on its first frame that moved no more than this (pad widths) on either
// axis since the frame before, or at the latest on its MaxPendingFrames-th frame.
constexpr double StableStep = 0.01;
constexpr int MaxPendingFrames = 4;
// A pressure rise of this much (0..1) within one frame gives velocity 127; the first frame
// rises from 0.
constexpr double FullRise = 0.5;
// With the pitch correction on, a finger rests once its X stayed within RestBand (pad widths,
// above a touchpad's noise) of where it stopped for RestTime milliseconds; while it rests its
// pitch holds still.
constexpr double RestBand = 0.006;
constexpr double RestTime = 80;
// With the vibrato passing, the centre of a finger's movement follows its pitch a first-order
// lag of this many milliseconds behind (a 2 Hz vibrato's swing shrinks to a third in it); the
// centre rests once it stayed within RestBand of where it stopped for RestTime.
constexpr double CentreTime = 250;
// The resting centre goes to another note only once it lies this much (semitones) nearer to it.
constexpr double NoteHysteresis = 0.1;
// The note-off velocity, unless it comes from the lift: then a pressure fall of FullRise within
// one frame gives 127 (the last frame before the lift falls to 0).
constexpr int ReleaseVelocity = 64;
} // namespace MpeTiming

// Every finger its own voice on a member channel of an MPE zone: allocates the channels, starts
// each note where its finger settled (pitch bend, CC74, pressure 0, note on), follows X, Y and Z
// with pitch bend, CC74 and channel pressure (each only when it changes), and ends each note with
// pressure 0 and a note off. Holds no more than fixed arrays: a frame allocates nothing.
// More fingers than members: the fingers beyond stay silent until lifted; a held finger's
// channel is never taken. UI thread only.
class TMpeVoices {
public:
    // Takes effect for notes that start afterwards; a changed zone or bend range is told to the
    // synth before the next note. End the voices first when the zone changes.
    void SetSettings(const TMpeSettings& settings, const TAxisTuning& pitch);
    const TMpeSettings& Settings() const { return FSettings; }
    TMpeZone Zone() const { return TMpeZone::Of(FSettings); }

    // Tells the synth the zone when the output is open and has not been told since it opened.
    void FollowOutput(TMidiOutputPort& output);
    // The synth is to be told again before anything more is sent (after the zone was given up).
    void ForgetOutput() { FToldHandle = 0; }
    // A receiver may have come that was never told the zone (connected to the own port, a stall
    // that ended, a server or device back): the zone and bend ranges go out again, to the whole
    // port, at the next FollowOutput when no voice sounds, so never under a sounding note.
    void Retell() { FRetellOwed = true; }

    // One frame of the pad: every contact on it now, at now (milliseconds, never decreasing).
    // A contact that is gone ends its note; one that settled starts its note.
    void Frame(std::span<const TMpeTouch> touches, double now, TMidiOutputPort& output);
    // Between frames: resting fingers glide to their notes (only with the correction on).
    void Advance(double now, TMidiOutputPort& output);
    // Ends every sounding voice. keepContacts: the fingers still on the pad stay silent until
    // lifted (output off, All Notes Off); else they are forgotten (the pad went off).
    void EndAll(TMidiOutputPort& output, bool keepContacts);
    // After the output reset its controllers and recentred its wheels: member channels whose
    // pressure the voices moved get it back to 0, and held voices send their values again on
    // change.
    void ResetControllers(TMidiOutputPort& output);

    int Sounding() const;
    // Whether Advance has something to do: a finger may come to rest, or a glide runs.
    bool Gliding() const;
    // Fills views with the sounding voices; returns how many.
    int Views(std::span<TMpeVoiceView, MpeMaxTouches> views) const;

private:
    enum class TPhase : std::uint8_t { Free, Pending, Sounding, Silent };
    struct TContact {
        TPhase Phase = TPhase::Free;
        bool Seen = false;
        TMpeTouch Touch;
        int Frames = 0; // frames seen while pending
        double PrevX = 0, PrevY = 0, PrevZ = 0;
        double Rise = 0; // the largest pressure rise of one frame while pending
        double Fall = 0; // the pressure's fall in the last frame
        int Member = -1; // index in the zone
        int Note = 0;
        double LandY = 0;
        double RowShift = 0; // semitones that the landing row adds to X's pitch
        int Row = 0;
        double Sounding = 0; // the pitch last sent
        double Offset = 0;   // semitones added to X's pitch while moving
        double RestX = 0;    // oriented X where the finger stopped, and since when
        double RestSince = 0;
        bool Resting = false;
        double GlideFrom = 0, GlideTo = 0, GlideStart = 0; // offsets from RestX's pitch
        double Centre = 0, CentreAt = 0; // the vibrato's centre pitch, and when it was taken
        double CentreRest = 0;           // the centre pitch where it stopped (since RestSince)
        double Target = 0;               // the offset that brings the centre to its note
        double Base = 0;                 // the offset that the centre came to rest with
        int HeldNote = -1;               // the note that the resting centre glides to; -1 none yet
    };
    struct TMember {
        int Sounding = 0;
        std::uint64_t ReleasedAt = 0; // 0: never played
        int LastNote = -1;
        int Bend = -1, Timbre = -1, Pressure = -1; // last sent; -1 unknown (nothing sent)
    };

    TContact* Find(int id);
    TContact* Add(const TMpeTouch& touch);
    void Pend(TContact& contact, double now, TMidiOutputPort& output);
    void Start(TContact& contact, double now, TMidiOutputPort& output);
    void Hold(TContact& contact, double now, TMidiOutputPort& output);
    void End(TContact& contact, TMidiOutputPort& output, bool lifted = false);
    int Allocate(int note) const;
    double Pitch(TContact& contact, double now);
    double CentredPitch(TContact& contact, double now);
    double XPitch(const TContact& contact, double x) const;
    int Velocity(const TContact& contact) const;
    void BeginRest(TContact& contact, double now);
    int Bend(const TContact& contact, double pitch) const;
    int Timbre(const TContact& contact) const;
    int Pressure(const TContact& contact) const;
    void Send(int channel, std::uint8_t kind, int data1, int data2, TMidiOutputPort& output);
    void SendBend(int member, int bend, TMidiOutputPort& output);

    TMpeSettings FSettings;
    TAxisTuning FTuning;
    TMidiOutHandle FToldHandle = 0;
    bool FRetellOwed = false;
    std::array<TContact, MpeMaxTouches> FContacts{};
    std::array<TMember, MpeMembersMax> FMembers{};
    std::uint64_t FClock = 0; // counts note ends, for "released longest ago"
};
