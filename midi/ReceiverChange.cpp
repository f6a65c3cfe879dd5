/*
 * Ranks the conditions of two statuses: gone outranks stalled, and stalled outranks the connection
 * count, so the first test that holds decides.
 */
#include "midi/ReceiverChange.h"

namespace {

bool Gone(const TMidiOutStatus& status) {
    return status.Condition == TMidiOutCondition::mcJackStopped ||
           status.Condition == TMidiOutCondition::mcAlsaGone || status.TargetMissing;
}

bool Stalled(const TMidiOutStatus& status) {
    return status.Condition == TMidiOutCondition::mcJackNotAnswering ||
           status.Condition == TMidiOutCondition::mcOutputStuck;
}

} // namespace

TReceiverChange ReceiverChange(const TMidiOutStatus& before, const TMidiOutStatus& after) {
    if (Gone(after))
        return TReceiverChange::rcNone;
    if (Gone(before))
        return TReceiverChange::rcReturned;
    if (Stalled(after))
        return TReceiverChange::rcNone;
    if (Stalled(before))
        return TReceiverChange::rcJoined;
    // A count of -1 means not counted, so -1 to 2 reports nothing, while 1 to 2 is a join.
    if (before.Connections >= 0 && after.Connections > before.Connections)
        return TReceiverChange::rcJoined;
    return TReceiverChange::rcNone;
}
