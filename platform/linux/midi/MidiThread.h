#pragma once

#include "platform/linux/midi/AlsaMidiOutput.h"
#include "platform/linux/midi/JackMidiOutput.h"
#include "platform/linux/midi/MidiServiceShared.h"

#include <memory>

// The MIDI thread's work: it owns every JACK client and the sequencer client, looks at the
// systems when woken and at least every IdlePeriod, merges what they found into the device list,
// publishes what the user should know, and at the end lets the queues drain and closes
// everything.
class TMidiThread {
public:
    explicit TMidiThread(std::shared_ptr<TMidiServiceShared> shared);

    // The thread's body: until the service stops it.
    void Run();

private:
    bool Step();
    void Merge(TMidiSystem system, const TMidiSystemLook& look);
    void Publish();
    void Finish();

    std::shared_ptr<TMidiServiceShared> FShared;
    TJackMidiOutput FJack;
    TAlsaMidiOutput FAlsa;
};
