/*
 * Turns frames of touches into per-finger MPE voices. Each touch holds a contact that waits as
 * Pending, then sounds on a member channel or falls Silent, and becomes Free once the touch is
 * gone. Frame drives this: it first lets FollowOutput announce the zone, then matches touches to
 * contacts, ends notes, and starts or updates the others. Advance moves the pitch alone between
 * frames, on the same clock. FMembers remembers what each channel was last sent, which suppresses
 * repeated messages, and its note history, which guides Allocate.
 */
#include "midi/MpeVoices.h"

#include "base/MidiMessages.h"
#include "midi/MidiOutput.h"
#include "midi/MpeLayout.h"
#include "pad/Round.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int TimbreController = 74; // CC74, the MPE timbre dimension

double Clamped(double value) {
    // NaN passes std::clamp unchanged, because every comparison with it is false, so it is turned
    // into 0 first.
    return std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0);
}

int Scaled(double value) {
    return RoundHalfEven(Clamped(value) * MidiDataMax);
}

} // namespace

void TMpeVoices::SetSettings(const TMpeSettings& settings, const TAxisTuning& pitch) {
    // A told handle of 0 makes the next FollowOutput announce the zone to an open output. The test
    // must precede the assignment, since Zone() reads FSettings.
    if (TMpeZone::Of(settings) != Zone() || settings.BendRange != FSettings.BendRange)
        FToldHandle = 0;
    FSettings = settings;
    // Members bounds the index into FMembers and BendRange is a divisor in Bend, so neither may
    // leave its range.
    FSettings.Members = std::clamp(FSettings.Members, MpeMembersMin, MpeMembersMax);
    FSettings.BendRange = std::clamp(FSettings.BendRange, MpeBendRangeMin, MpeBendRangeMax);
    FTuning = pitch;
}

void TMpeVoices::FollowOutput(TMidiOutputPort& output) {
    const TMidiOutHandle handle = output.DeviceHandle();
    // A retell that is owed while a voice sounds stays owed, and a later call makes it good.
    if (handle == FToldHandle && !(FRetellOwed && Sounding() == 0))
        return;
    // A closed output is recorded as 0, so the next opening counts as new even if it gets the same
    // handle value.
    FToldHandle = handle;
    FRetellOwed = false;
    if (handle == 0)
        return;
    // A new opening knows nothing of what the voices sent before.
    for (TMember& member : FMembers)
        member.Bend = member.Timbre = member.Pressure = -1;
    SendMpeConfiguration(Zone(), FSettings.BendRange, output);
}

TMpeVoices::TContact* TMpeVoices::Find(int id) {
    // A freed contact keeps its old touch, so the id alone would also match fingers that have
    // left.
    for (TContact& contact : FContacts)
        if (contact.Phase != TPhase::Free && contact.Touch.Id == id)
            return &contact;
    return nullptr;
}

TMpeVoices::TContact* TMpeVoices::Add(const TMpeTouch& touch) {
    for (TContact& contact : FContacts) {
        if (contact.Phase == TPhase::Free) {
            // The whole slot is reset, so that the first frame's pressure rise counts from 0 and
            // no rest or glide of an earlier finger carries over.
            contact = TContact{};
            contact.Phase = TPhase::Pending;
            contact.Touch = touch;
            return &contact;
        }
    }
    return nullptr;
}

void TMpeVoices::Frame(std::span<const TMpeTouch> touches, double now, TMidiOutputPort& output) {
    FollowOutput(output);
    if (touches.size() > MpeMaxTouches)
        touches = touches.first(MpeMaxTouches);
    for (TContact& contact : FContacts)
        contact.Seen = false;
    for (const TMpeTouch& touch : touches) {
        TContact* contact = Find(touch.Id);
        const bool known = contact != nullptr;
        if (contact == nullptr)
            contact = Add(touch);
        // Lifted contacts still hold their slots at this point, so a new touch may find none; it
        // is tried again in the next frame.
        if (contact == nullptr)
            continue;
        contact->Seen = true;
        // Taken before the touch is overwritten: Z going from 0.6 to 0.2 gives a fall of 0.4. It
        // is negative while the pressure rises.
        contact->Fall = known ? contact->Touch.Z - Clamped(touch.Z) : 0.0;
        contact->Touch = touch;
        contact->Touch.X = Clamped(touch.X);
        contact->Touch.Y = Clamped(touch.Y);
        contact->Touch.Z = Clamped(touch.Z);
    }
    // Endings first: their channels are free for the notes that start in this frame.
    for (TContact& contact : FContacts) {
        if (contact.Phase == TPhase::Free)
            continue;
        // A touch that is present but may not play turns Silent, and nothing leads from there back
        // to a note until it is gone. A Pending contact that vanishes is freed without having sent
        // anything.
        if (!contact.Seen || !contact.Touch.Plays) {
            if (contact.Phase == TPhase::Sounding)
                End(contact, output, !contact.Seen);
            contact.Phase = contact.Seen ? TPhase::Silent : TPhase::Free;
        }
    }
    // Goes by the order of the touches, so when members run short the touches listed first get
    // them.
    for (const TMpeTouch& touch : touches) {
        TContact* contact = Find(touch.Id);
        if (contact == nullptr)
            continue;
        if (contact->Phase == TPhase::Pending)
            Pend(*contact, now, output);
        else if (contact->Phase == TPhase::Sounding)
            Hold(*contact, now, output);
    }
}

void TMpeVoices::Pend(TContact& contact, double now, TMidiOutputPort& output) {
    const TMpeTouch& touch = contact.Touch;
    // Keeps the steepest single step, not the sum: Z of 0.1, 0.4 and 0.5 in successive frames
    // gives a rise of 0.3.
    contact.Rise = std::max(contact.Rise, touch.Z - contact.PrevZ);
    // The first frame has no predecessor. Without the test of Frames, a finger landing near 0, 0
    // would pass as still against the initial PrevX and PrevY.
    const bool still = contact.Frames > 0 &&
                       std::abs(touch.X - contact.PrevX) <= MpeTiming::StableStep &&
                       std::abs(touch.Y - contact.PrevY) <= MpeTiming::StableStep;
    ++contact.Frames;
    contact.PrevX = touch.X;
    contact.PrevY = touch.Y;
    contact.PrevZ = touch.Z;
    // An Exact touch starts in its first frame, others in their second at the earliest and in
    // their fourth at the latest.
    if (touch.Exact || still || contact.Frames >= MpeTiming::MaxPendingFrames)
        Start(contact, now, output);
}

int TMpeVoices::Allocate(int note) const {
    // The member with the fewest sounding notes: with the fingers beyond the members silent,
    // that is a member that sounds none. One that last played this note first, then the one
    // released longest ago.
    int best = -1;
    for (int i = 0; i < FSettings.Members; ++i) {
        const TMember& member = FMembers[i];
        if (member.Sounding > 0)
            continue;
        if (best < 0)
            best = i;
        const TMember& chosen = FMembers[best];
        const bool sameNote = member.LastNote == note, chosenSame = chosen.LastNote == note;
        // If just one of the two last played this note, it wins; otherwise the smaller ReleasedAt
        // does. Members that never played have 0 and so go before used ones, and a tie keeps the
        // lower index.
        if (sameNote != chosenSame ? sameNote : member.ReleasedAt < chosen.ReleasedAt)
            best = i;
    }
    return best;
}

void TMpeVoices::Start(TContact& contact, double now, TMidiOutputPort& output) {
    const TMpeTouch& touch = contact.Touch;
    const double x = OrientedValue(FTuning, touch.X);
    // The row is fixed here for the whole note. RowShift has to be set before XPitch is called,
    // which adds it.
    contact.Row = MpeRow(FSettings, touch.Y);
    contact.RowShift = MpeRowShift(FSettings, contact.Row);
    const int note = NearestScaleNote(FTuning, XPitch(contact, x));
    const int member = output.DeviceHandle() != 0 ? Allocate(note) : -1;
    if (member < 0) {
        // No member free, or no output to hear it: silent until lifted.
        contact.Phase = TPhase::Silent;
        return;
    }
    contact.Phase = TPhase::Sounding;
    contact.Member = member;
    contact.Note = note;
    contact.LandY = touch.Y;
    // With X at pitch 60.3 and note 60, FromLanding stores -0.3 and the note starts at exactly 60;
    // Absolute stores 0 and it starts at 60.3.
    contact.Offset =
        FSettings.Pitch == TMpePitchModel::FromLanding ? note - XPitch(contact, x) : 0.0;
    // Seeds the state of both correction methods, RestX for Pitch and Centre for CentredPitch,
    // before the first call of Pitch below reads it.
    contact.RestX = x;
    contact.RestSince = now;
    contact.Resting = false;
    contact.Centre = XPitch(contact, x);
    contact.CentreAt = now;
    contact.CentreRest = contact.Centre;
    contact.Target = contact.Offset;
    const int channel = Zone().Member(member);
    TMember& m = FMembers[member];
    const int velocity = Velocity(contact);
    // The note's own messages go out whatever the channel held before.
    m.Bend = -1;
    contact.Sounding = Pitch(contact, now);
    // Bend, timbre and zero pressure precede the note on, so the note doesn't begin with values
    // left on the channel by an earlier one.
    SendBend(member, Bend(contact, contact.Sounding), output);
    Send(channel, MidiStatus::ControlChange, TimbreController, Timbre(contact), output);
    Send(channel, MidiStatus::ChannelPressure, 0, 0, output);
    m.Timbre = Timbre(contact);
    m.Pressure = 0;
    Send(channel, MidiStatus::NoteOn, note, velocity, output);
    ++m.Sounding;
    m.LastNote = note;
    const int pressure = Pressure(contact);
    if (pressure != m.Pressure) {
        Send(channel, MidiStatus::ChannelPressure, pressure, 0, output);
        m.Pressure = pressure;
    }
}

void TMpeVoices::Hold(TContact& contact, double now, TMidiOutputPort& output) {
    const int channel = Zone().Member(contact.Member);
    // A member carries one voice at a time, so its last sent values are also those of this voice.
    TMember& m = FMembers[contact.Member];
    contact.Sounding = Pitch(contact, now);
    SendBend(contact.Member, Bend(contact, contact.Sounding), output);
    const int timbre = Timbre(contact);
    if (timbre != m.Timbre) {
        Send(channel, MidiStatus::ControlChange, TimbreController, timbre, output);
        m.Timbre = timbre;
    }
    const int pressure = Pressure(contact);
    if (pressure != m.Pressure) {
        Send(channel, MidiStatus::ChannelPressure, pressure, 0, output);
        m.Pressure = pressure;
    }
}

// Leaves the phase to the caller, which must change it at once: the contact no longer has a
// member, and Hold or Views would use -1 as its index.
void TMpeVoices::End(TContact& contact, TMidiOutputPort& output, bool lifted) {
    const int channel = Zone().Member(contact.Member);
    TMember& m = FMembers[contact.Member];
    Send(channel, MidiStatus::ChannelPressure, 0, 0, output);
    m.Pressure = 0;
    int release = MpeTiming::ReleaseVelocity;
    if (lifted && FSettings.LiftVelocity) {
        // The last frame's fall, or the fall from its pressure to none at the lift.
        const double fall = std::max(contact.Fall, contact.Touch.Z);
        // A fall of 0.3 gives 0.3 / 0.5 * 127 = 76.2, so 76; falls of 0.5 and more give 127, and
        // no fall gives 1.
        release = std::clamp(RoundHalfEven(std::min(fall / MpeTiming::FullRise, 1.0) * MidiDataMax),
                             1, MidiDataMax);
    }
    Send(channel, MidiStatus::NoteOff, contact.Note, release, output);
    m.Sounding = std::max(0, m.Sounding - 1);
    // Counting before storing makes the first release 1, distinct from the 0 of a member that
    // never played.
    m.ReleasedAt = ++FClock;
    contact.Member = -1;
}

void TMpeVoices::Advance(double now, TMidiOutputPort& output) {
    // Without the correction the pitch depends on X alone, which changes only in Frame.
    if (FSettings.Glide <= 0)
        return;
    for (TContact& contact : FContacts)
        if (contact.Phase == TPhase::Sounding) {
            contact.Sounding = Pitch(contact, now);
            SendBend(contact.Member, Bend(contact, contact.Sounding), output);
        }
}

void TMpeVoices::EndAll(TMidiOutputPort& output, bool keepContacts) {
    for (TContact& contact : FContacts) {
        if (contact.Phase == TPhase::Sounding)
            End(contact, output);
        // A Silent contact still matches its touch id in Frame, so a finger that stays down starts
        // no new note. A freed one would come back as a new contact and play again.
        if (contact.Phase != TPhase::Free)
            contact.Phase = keepContacts ? TPhase::Silent : TPhase::Free;
    }
}

// Brings the remembered values in line with the reset channels. An unknown bend stays -1, so the
// next one is sent whatever its value.
void TMpeVoices::ResetControllers(TMidiOutputPort& output) {
    for (int i = 0; i < FSettings.Members; ++i) {
        TMember& m = FMembers[i];
        const int channel = Zone().Member(i);
        // The output recentred every wheel it moved.
        if (m.Bend >= 0)
            m.Bend = MidiPitchWheelCentre;
        if (m.Pressure > 0)
            Send(channel, MidiStatus::ChannelPressure, 0, 0, output);
        m.Pressure = 0;
        m.Timbre = 0; // the output took CC74 back to its default
    }
}

int TMpeVoices::Sounding() const {
    return static_cast<int>(
        std::count_if(FContacts.begin(), FContacts.end(),
                      [](const TContact& c) { return c.Phase == TPhase::Sounding; }));
}

bool TMpeVoices::Gliding() const {
    if (FSettings.Glide <= 0)
        return false;
    return std::any_of(FContacts.begin(), FContacts.end(), [](const TContact& c) {
        // A finger that isn't resting counts, because time alone may bring it to rest. GlideFrom
        // and GlideTo belong to the glide in Pitch, Offset and Target to the one in CentredPitch.
        return c.Phase == TPhase::Sounding &&
               (!c.Resting || c.GlideFrom != c.GlideTo || c.Offset != c.Target);
    });
}

int TMpeVoices::Views(std::span<TMpeVoiceView, MpeMaxTouches> views) const {
    int count = 0;
    for (const TContact& contact : FContacts)
        if (contact.Phase == TPhase::Sounding)
            views[count++] = {contact.Touch.X, contact.Touch.Y, contact.Touch.Z,
                              Zone().Member(contact.Member), contact.Sounding};
    return count;
}

void TMpeVoices::BeginRest(TContact& contact, double now) {
    // From the pitch sounding now, measured from RestX, to the scale note nearest it.
    const double x = OrientedValue(FTuning, contact.Touch.X);
    const double restPitch = XPitch(contact, contact.RestX);
    const double sounding = XPitch(contact, x) + contact.Offset;
    contact.Resting = true;
    // Both ends are relative to RestX's pitch. If that is 60.3 and the finger sounds 60.4, the
    // glide runs from 0.1 to -0.3: it begins without a jump and ends on 60.
    contact.GlideFrom = sounding - restPitch;
    contact.GlideTo = NearestScaleNote(FTuning, sounding) - restPitch;
    contact.GlideStart = now;
}

// Returns the pitch for this moment and also moves the rest and glide state on, so it is no plain
// query: a call with a wrong time would disturb the glide.
double TMpeVoices::Pitch(TContact& contact, double now) {
    const double x = OrientedValue(FTuning, contact.Touch.X);
    if (FSettings.Glide <= 0)
        return XPitch(contact, x) + contact.Offset;
    if (FSettings.Vibrato)
        return CentredPitch(contact, now);
    const double restPitch = XPitch(contact, contact.RestX);
    const auto glided = [&] {
        // Linear in time: 100 ms into a glide of 250 ms, an offset going from 0 to -0.3 has
        // reached -0.12. Glide is above 0 here, as the early return took the other case.
        const double done = std::clamp((now - contact.GlideStart) / FSettings.Glide, 0.0, 1.0);
        return contact.GlideFrom + (contact.GlideTo - contact.GlideFrom) * done;
    };
    if (std::abs(x - contact.RestX) > MpeTiming::RestBand) {
        // Moving: the finger slides on from the pitch it rested at.
        if (contact.Resting) {
            contact.Offset = glided();
            contact.Resting = false;
        }
        // Each step beyond the band moves the anchor and restarts the wait, so a finger that keeps
        // sliding doesn't come to rest.
        contact.RestX = x;
        contact.RestSince = now;
        return XPitch(contact, x) + contact.Offset;
    }
    if (!contact.Resting && now - contact.RestSince >= MpeTiming::RestTime)
        BeginRest(contact, now);
    if (!contact.Resting)
        return XPitch(contact, x) + contact.Offset;
    // The finger's present X is left out, so trembling within the band doesn't reach the pitch.
    const double pitch = restPitch + glided();
    if (now - contact.GlideStart >= FSettings.Glide)
        contact.GlideFrom = contact.GlideTo;
    return pitch;
}

double TMpeVoices::XPitch(const TContact& contact, double x) const {
    return MpePitch(FTuning, x, contact.RowShift);
}

int TMpeVoices::Velocity(const TContact& contact) const {
    if (FSettings.Velocity > 0)
        return std::min(FSettings.Velocity, MidiDataMax);
    // A rise of 0.25 is half of FullRise, which on the linear curve gives 63.5, rounded to 64. The
    // lower limit is at least 1, since a note on with velocity 0 means note off.
    const double rise = MpeCurveValue(FSettings.VelocityCurve, contact.Rise / MpeTiming::FullRise);
    return std::clamp(RoundHalfEven(rise * MidiDataMax),
                      std::clamp(FSettings.VelocityMin, 1, MidiDataMax), MidiDataMax);
}

double TMpeVoices::CentredPitch(TContact& contact, double now) {
    // The correction moves the centre of the finger's movement, not each swing of a vibrato
    // around it: the offset is taken from the centre alone, so the pitch sounds X's pitch plus
    // one steady offset and a vibrato passes whole.
    const double pitch = XPitch(contact, OrientedValue(FTuning, contact.Touch.X));
    const double elapsed = now - contact.CentreAt;
    if (elapsed > 0) {
        // The share covered is 1 - e^(-elapsed / CentreTime), about 4% for 10 ms and 63% for 250
        // ms. Splitting the time into more calls doesn't change the lag for a still finger.
        contact.Centre += (pitch - contact.Centre) * -std::expm1(-elapsed / MpeTiming::CentreTime);
        contact.CentreAt = now;
    }
    // Converts the band from pad widths to semitones, the unit of Centre: a Span of 48 gives
    // 0.288.
    const double band = MpeTiming::RestBand * std::max(1, FTuning.Span);
    if (std::abs(contact.Centre - contact.CentreRest) > band) {
        // The centre moves: a slide keeps the offset it had.
        contact.CentreRest = contact.Centre;
        contact.RestSince = now;
        contact.Resting = false;
        contact.Target = contact.Offset;
    } else if (!contact.Resting && now - contact.RestSince >= MpeTiming::RestTime) {
        contact.Resting = true;
        // Frozen at the start of the rest, so that the choice of note below isn't swayed by Offset
        // as it glides.
        contact.Base = contact.Offset;
        contact.HeldNote = -1;
    }
    if (contact.Resting) {
        // Towards the note nearest the centre as it sounded when it came to rest (the centre
        // may still creep after a slide), most of the way within the glide time.
        const double sounding = contact.Centre + contact.Base;
        const int nearest = NearestScaleNote(FTuning, sounding);
        // Holding 60, a centre sounding at 60.52 is only 0.04 nearer to 61 and stays; at 60.56 it
        // is 0.12 nearer and changes over.
        if (contact.HeldNote < 0 ||
            std::abs(sounding - contact.HeldNote) - std::abs(sounding - nearest) >
                MpeTiming::NoteHysteresis)
            contact.HeldNote = nearest;
        contact.Target = contact.HeldNote - contact.Centre;
        // Each call covers a share of what remains, so about 5% is left after the glide time in
        // small steps. A gap of a third of Glide or more arrives at once.
        const double step = std::clamp(elapsed * 3 / FSettings.Glide, 0.0, 1.0);
        contact.Offset += (contact.Target - contact.Offset) * step;
        // Shrinking shares only creep up on the target, so the last bit is closed here to let
        // Gliding see them equal.
        if (std::abs(contact.Target - contact.Offset) < 1e-4)
            contact.Offset = contact.Target;
    }
    return pitch + contact.Offset;
}

int TMpeVoices::Bend(const TContact& contact, double pitch) const {
    // With a range of 48, half a semitone above the note gives 8192 + 0.5 * 8192 / 48, rounded to
    // 8277. A slide past the range stays at the wheel's end.
    const double bend =
        MidiPitchWheelCentre + (pitch - contact.Note) * MidiPitchWheelCentre / FSettings.BendRange;
    return RoundHalfEven(std::clamp(bend, 0.0, double(MidiPitchWheelMax)));
}

int TMpeVoices::Timbre(const TContact& contact) const {
    // With rows, Y within the landing row: a row's height moves CC74 as far as the pad's would.
    const double rows = std::clamp(FSettings.Rows, MpeRowsMin, MpeRowsMax);
    if (!FSettings.TimbreRelative)
        return Scaled(MpeRowY(FSettings, contact.Touch.Y, contact.Row));
    // With 2 rows, moving up by 0.1 of the pad adds 25.4, so the value is 64 + 25 = 89. Leaving
    // the landing row doesn't stop it; only 0 and 127 do.
    const int relative = 64 + RoundHalfEven((contact.Touch.Y - contact.LandY) * rows * MidiDataMax);
    return std::clamp(relative, 0, MidiDataMax);
}

int TMpeVoices::Pressure(const TContact& contact) const {
    return Scaled(MpeCurveValue(FSettings.PressureCurve, contact.Touch.Z));
}

void TMpeVoices::Send(int channel, std::uint8_t kind, int data1, int data2,
                      TMidiOutputPort& output) {
    // The channel, 0..15, fills the low four bits of the status byte. Channel pressure has a
    // single data byte, so its callers pass 0 for the second.
    const std::uint8_t message[3] = {static_cast<std::uint8_t>(kind | channel),
                                     static_cast<std::uint8_t>(data1),
                                     static_cast<std::uint8_t>(data2)};
    output.SendShortMessage(message);
}

void TMpeVoices::SendBend(int member, int bend, TMidiOutputPort& output) {
    TMember& m = FMembers[static_cast<std::size_t>(member)];
    if (bend == m.Bend)
        return;
    // The wheel's 14 bits go low seven first: 8277 is sent as 85, 64.
    Send(Zone().Member(member), MidiStatus::PitchWheel, bend & MidiDataMax, bend >> 7, output);
    m.Bend = bend;
}
