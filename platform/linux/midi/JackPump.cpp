// The JACK output's real-time side: the process callback, on JACK's real-time thread. It takes no
// lock, allocates nothing and makes no call that may wait.

#include "platform/linux/midi/JackMidiOutput.h"

#include "base/MidiMessages.h"

#include <jack/midiport.h>

int TJackMidiOutput::Process(jack_nframes_t frames, void* arg) {
    auto& output = *static_cast<TJackMidiOutput*>(arg);
    output.FGate.Inside.store(true);
    const bool open = output.FGate.Open.load();
    const std::uint64_t cycle = output.FFromJack.Cycle.load(std::memory_order_relaxed) + 1;
    output.FFromJack.Cycle.store(cycle, std::memory_order_release);
    for (TJackLane& lane : output.FLanes) {
        // Sequentially consistent, after Inside: a port the MIDI thread took out is either not
        // seen here, or seen inside, and then not removed until this callback has left.
        jack_port_t* port = lane.ToPump.Port.load();
        if (port == nullptr)
            continue;
        void* buffer = jack_port_get_buffer(port, frames);
        jack_midi_clear_buffer(buffer);
        if (open)
            Pump(lane, buffer, cycle);
    }
    output.FGate.Inside.store(false, std::memory_order_release);
    return 0;
}

// Moves what the lane's queue holds into this cycle's buffer, in order, up to a marker: the
// MIDI thread then connects the port to the marker's device (after this cycle) and releases it.
void TJackMidiOutput::Pump(TJackLane& lane, void* buffer, std::uint64_t cycle) {
    TMidiRing& ring = lane.Queue->Ring;
    // Read before Lose: once the order to end the lost notes is seen, the loss is seen too.
    const bool endLost = lane.ToPump.EndLost.load(std::memory_order_acquire);
    if (lane.ToPump.Lose.exchange(false, std::memory_order_acq_rel))
        lane.Pump.Sounding.Lose();
    // The notes that sounded when the server or the device went end before anything newer.
    if (endLost && cycle >= lane.ToPump.EndCycle.load(std::memory_order_relaxed)) {
        if (!lane.Pump.Sounding.EndLost([buffer](std::uint32_t noteOff) {
                jack_midi_data_t* data = jack_midi_event_reserve(buffer, 0, 3);
                if (data != nullptr)
                    for (int i = 0; i < 3; ++i)
                        data[i] = ShortMessageByte(noteOff, i);
                return data != nullptr;
            }))
            return;
        lane.ToPump.EndLost.store(false, std::memory_order_relaxed);
    }
    if (lane.Pump.Waiting != 0) {
        if (lane.ToPump.Released.load(std::memory_order_acquire) < lane.Pump.Waiting ||
            cycle < lane.ToPump.ReleaseCycle.load(std::memory_order_relaxed))
            return;
        lane.Pump.Waiting = 0;
        if (lane.ToPump.ForgetLost.exchange(false, std::memory_order_acq_rel)) {
            if (lane.ToPump.Lose.exchange(false, std::memory_order_acq_rel))
                lane.Pump.Sounding.Lose();
            lane.Pump.Sounding.ForgetLost();
        }
    }
    std::uint32_t word = 0;
    // A connection just made takes effect in the next cycle but one: what is queued waits until
    // then. Read after the queue, so that a hold set before something was queued is seen.
    if (ring.Peek(word) && cycle < lane.ToPump.ReleaseCycle.load(std::memory_order_acquire))
        return;
    while (ring.Peek(word)) {
        if (TMidiRing::IsMarker(word)) {
            // Changes that follow one another with nothing sent between them count as the last.
            std::uint32_t generation = TMidiRing::Generation(word);
            std::size_t markers = 1;
            while (ring.Peek(word, markers) && TMidiRing::IsMarker(word)) {
                generation = TMidiRing::Generation(word);
                ++markers;
            }
            lane.Pump.Waiting = generation;
            lane.FromPump.ReachedCycle.store(cycle, std::memory_order_relaxed);
            lane.FromPump.Reached.store(generation, std::memory_order_release);
            // Taken out after it is told: the MIDI thread that finds the queue empty finds the
            // marker reached, and does not take the lane for an idle one.
            ring.Pop(markers);
            return;
        }
        if (!Write(lane, buffer, word))
            return; // this cycle's buffer is full: the rest goes in the next one
        ring.Pop();
    }
    // Everything queued before the owed messages has gone out: they follow by themselves.
    lane.Queue->Owed.Take(
        [&lane, buffer](std::uint32_t word) { return Write(lane, buffer, word); });
}

// Puts one message into this cycle's buffer; false when the buffer is full. A note off for a
// note that does not sound at the receiver is left out.
bool TJackMidiOutput::Write(TJackLane& lane, void* buffer, std::uint32_t word) {
    const std::size_t size = ChannelMessageSize(ShortMessageByte(word, 0));
    if (size == 0 || !lane.Pump.Sounding.Allows(word))
        return true;
    jack_midi_data_t* data = jack_midi_event_reserve(buffer, 0, size);
    if (data == nullptr)
        return false;
    for (std::size_t i = 0; i < size; ++i)
        data[i] = ShortMessageByte(word, static_cast<int>(i));
    lane.Pump.Sounding.Sent(word);
    return true;
}
