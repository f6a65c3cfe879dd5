/*
 * Carries the held-note slots and the told bend ranges from one pad event to the next, lending
 * them to free functions that update them in place.
 */
#include "midi/PadNotes.h"

void TPadNotes::Play(TPadEvent event, const TPadPosition& position, const TPadMapping& mapping,
                     TMidiOutputPort& output) {
    SendPadMessages(event, position, mapping, FX, FY, output, &FBendRanges);
}

bool TPadNotes::Holding() const {
    return FX.Note != NoHeldNote || FY.Note != NoHeldNote;
}

void TPadNotes::End(const TPadPosition& position, const TPadMapping& mapping,
                    TMidiOutputPort& output) {
    EndHeldNotes(position, mapping, FX, FY, output);
}

// Only the slots are emptied; the told bend ranges stay.
void TPadNotes::Forget() {
    FX = THeldNote{};
    FY = THeldNote{};
}
