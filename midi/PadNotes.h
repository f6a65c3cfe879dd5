#pragma once

#include "midi/PadMapping.h"
#include "pad/PadState.h"

class TMidiOutputPort;

// The notes the pad's X and Y hold from one pad event to the next, and what the synth has been
// told of its bend ranges: the pad's messages go out through it, and it ends the held notes when
// the pad will see no release for them. UI thread.
class TPadNotes {
public:
    // The messages a pad event calls for (SendPadMessages); position already clamped to 0..1.
    void Play(TPadEvent event, const TPadPosition& position, const TPadMapping& mapping,
              TMidiOutputPort& output);
    // X or Y holds a note.
    bool Holding() const;
    // The release the pad did not see (EndHeldNotes): a note off for each held note, nothing
    // else; then none is held.
    void End(const TPadPosition& position, const TPadMapping& mapping, TMidiOutputPort& output);
    // The held notes were ended otherwise (All Notes Off): none is held, nothing is sent.
    void Forget();

    const THeldNote& X() const { return FX; }
    const THeldNote& Y() const { return FY; }

private:
    THeldNote FX;
    THeldNote FY;
    TBendRangeState FBendRanges;
};
