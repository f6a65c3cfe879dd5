#pragma once

#include "ports/MidiOutService.h"

#include <cstdint>

// What a change of an output's status means for the receivers behind it.
enum class TReceiverChange : std::uint8_t {
    rcNone,
    rcJoined,   // one more receiver is connected to the own port, or a stall ended: a receiver may
                // have missed what was sent meanwhile
    rcReturned, // the server, the sequencer or the chosen device is back: the notes that sounded
                // there have been ended there
};

// The change from before to after, two statuses of the same open output.
TReceiverChange ReceiverChange(const TMidiOutStatus& before, const TMidiOutStatus& after);
