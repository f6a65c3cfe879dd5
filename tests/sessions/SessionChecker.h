#pragma once

#include "sessions/SessionLedger.h"

#include <QString>

// What a session must never break, checked on the window, its port, the fakes and the ledger:
// the state after each step that a user can rely on, what the buttons of the MIDI panel leave,
// and everything given back once the window has closed and gone.
class TSessionChecker {
public:
    explicit TSessionChecker(TTally& tally) : FTally(tally) {}

    // Checks what All Notes Off and Reset Controllers leave each time they are pushed.
    void Watch(TSessionApp& app);
    // What no step may leave behind; empty when all holds. Takes the error boxes shown so far.
    QString Check(TSessionApp& app);
    // After the user closed the window; closeFailed when an error box came up as it closed.
    QString AfterClose(TSessionApp& app, bool closeFailed);
    // After the window and its fakes went.
    QString AfterWindowGone(const TSessionApp& app);

private:
    static bool ExpectedError(const QString& error);
    QString PadFault(TSessionApp& app);
    void CheckAfterAllNotesOff(TSessionApp& app);
    void CheckAfterResetControllers(TSessionApp& app);

    TTally& FTally;
};
