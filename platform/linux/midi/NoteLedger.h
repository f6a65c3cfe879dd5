#pragma once

#include "base/MidiMessages.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>

// Which notes sound at a receiver, as the thread that writes to it sees them: a note on that went
// out sounds until a note off for its channel and note went out. Kept by the writing thread only
// (JACK's process thread, or the MIDI thread while no process cycle runs). A note off for a note
// that does not sound there (its note on was dropped, or went to a server that has gone) is not
// sent: the receiver never heard the note.
class TSoundingNotes {
public:
    static constexpr std::size_t Keys = MidiChannels * MidiNotes; // channel * 128 + note

    static std::size_t Key(std::uint32_t word) {
        return (ShortMessageByte(word, 0) & MidiStatus::ChannelMask) * MidiNotes +
               (ShortMessageByte(word, 1) & MidiDataMax);
    }
    static std::uint32_t NoteOff(std::size_t key) {
        return PackShortMessage(MidiStatus::NoteOff | static_cast<std::uint32_t>(key / MidiNotes),
                                static_cast<std::uint32_t>(key % MidiNotes), 0);
    }
    static bool IsNoteOn(std::uint32_t word) {
        return (ShortMessageByte(word, 0) & MidiStatus::KindMask) == MidiStatus::NoteOn &&
               ShortMessageByte(word, 2) != 0;
    }

    // Whether word is to go out: anything but a note off for a note that does not sound.
    bool Allows(std::uint32_t word) const {
        return !IsNoteOffMessage(word) || FSounding[Key(word)] > 0;
    }
    // word went out.
    void Sent(std::uint32_t word) {
        std::uint16_t& count = FSounding[Key(word)];
        if (IsNoteOn(word)) {
            if (count < UINT16_MAX)
                ++count;
        } else if (IsNoteOffMessage(word) && count > 0) {
            --count;
        }
    }
    bool Sounds(std::size_t key) const { return FSounding[key] > 0; }

    // The receiver was lost (its server went, it quit, or its connection went): what sounded
    // there is kept as notes to end once it is reached again; nothing sounds any more as far as
    // new messages go.
    void Lose() {
        for (std::size_t key = 0; key < Keys; ++key) {
            const unsigned sum = FToEnd[key] + FSounding[key];
            FToEnd[key] = static_cast<std::uint16_t>(sum < UINT16_MAX ? sum : UINT16_MAX);
            FSounding[key] = 0;
        }
    }
    // The lane leads to another receiver now: the notes lost at the one before are not ended
    // at this one, which never heard them.
    void ForgetLost() {
        for (std::uint16_t& count : FToEnd)
            count = 0;
    }
    // The note offs owed to a receiver reached again, each through send (false: no room now,
    // the rest stays owed). True once none is left.
    template <typename F> bool EndLost(F&& send) {
        for (std::size_t key = 0; key < Keys; ++key) {
            for (; FToEnd[key] > 0; --FToEnd[key])
                if (!send(NoteOff(key)))
                    return false;
        }
        return true;
    }

private:
    std::uint16_t FSounding[Keys] = {};
    std::uint16_t FToEnd[Keys] = {};
};

// Messages that found the queue full and must still reach the receiver: note offs, by channel and
// note, and the last value of each controller and pitch wheel, by channel (so a reset to rest that
// was dropped still puts the receiver at rest). The window's thread owes them; it queues them
// before anything newer, and the writing thread sends them by itself once everything queued
// before them has gone out, whichever comes first. Either side takes one with an exchange, so each
// goes out once; a value owed again meanwhile replaces the one owed before.
class TOwedMessages {
public:
    // Whether word is owed when it finds the queue full: a note off, a controller, a wheel.
    static bool Owes(std::uint32_t word) { return IsNoteOffMessage(word) || ValueKey(word) >= 0; }

    // Window's thread.
    void Owe(std::uint32_t word) {
        if (IsNoteOffMessage(word)) {
            std::atomic<std::uint8_t>& count = FCounts[TSoundingNotes::Key(word)];
            if (count.load(std::memory_order_relaxed) == UINT8_MAX)
                return;
            FOwed.fetch_add(1, std::memory_order_relaxed);
            count.fetch_add(1, std::memory_order_relaxed);
        } else if (const int key = ValueKey(word); key >= 0) {
            FOwed.fetch_add(1, std::memory_order_relaxed);
            if (FValues[key].exchange(word, std::memory_order_acq_rel) != NoValue)
                FOwed.fetch_sub(1, std::memory_order_relaxed); // a newer value for one owed
        } else {
            return;
        }
        FAny.store(true, std::memory_order_release);
    }
    bool Any() const { return FAny.load(std::memory_order_acquire); }
    // How many are owed, for making room: never fewer than Take then finds.
    std::size_t Count() const {
        return static_cast<std::size_t>(
            std::max<std::int64_t>(FOwed.load(std::memory_order_acquire), 0));
    }
    // Either side: hands every owed message to send, the note offs first, then the controllers,
    // then the wheels (the order of a reset); false: no room, that one and the rest stay owed.
    // True once none is left.
    template <typename F> bool Take(F&& send) {
        if (!FAny.exchange(false, std::memory_order_acq_rel))
            return true;
        for (std::size_t key = 0; key < TSoundingNotes::Keys; ++key) {
            std::uint8_t count = FCounts[key].exchange(0, std::memory_order_acq_rel);
            for (; count > 0; --count) {
                if (!send(TSoundingNotes::NoteOff(key))) {
                    FCounts[key].fetch_add(count, std::memory_order_relaxed);
                    return Keep();
                }
                FOwed.fetch_sub(1, std::memory_order_relaxed);
            }
        }
        for (std::atomic<std::uint32_t>& slot : FValues) {
            const std::uint32_t word = slot.exchange(NoValue, std::memory_order_acq_rel);
            if (word == NoValue)
                continue;
            if (!send(word)) {
                // Owed again, unless a newer value was owed meanwhile (which counted itself).
                std::uint32_t expected = NoValue;
                if (!slot.compare_exchange_strong(expected, word, std::memory_order_acq_rel))
                    FOwed.fetch_sub(1, std::memory_order_relaxed);
                return Keep();
            }
            FOwed.fetch_sub(1, std::memory_order_relaxed);
        }
        return true;
    }

private:
    static constexpr std::uint32_t NoValue = 0; // no message has a status byte of 0

    // The slot of a controller (channel * 128 + controller) or, after them, a wheel (by channel);
    // -1 for any other message.
    static int ValueKey(std::uint32_t word) {
        const std::uint8_t status = ShortMessageByte(word, 0);
        const int channel = status & MidiStatus::ChannelMask;
        switch (status & MidiStatus::KindMask) {
        case MidiStatus::ControlChange:
            return channel * MidiControllers + (ShortMessageByte(word, 1) & MidiDataMax);
        case MidiStatus::PitchWheel:
            return MidiChannels * MidiControllers + channel;
        default:
            return -1;
        }
    }
    bool Keep() {
        FAny.store(true, std::memory_order_release);
        return false;
    }

    std::atomic<std::uint8_t> FCounts[TSoundingNotes::Keys] = {};
    std::atomic<std::uint32_t> FValues[MidiChannels * MidiControllers + MidiChannels] = {};
    std::atomic<bool> FAny{false};
    // Owed messages, counted up before one is owed and down once it is sent (or replaced), so
    // never fewer than there are.
    std::atomic<std::int64_t> FOwed{0};
};
