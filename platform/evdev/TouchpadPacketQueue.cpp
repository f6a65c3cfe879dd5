/*
 * Packets wait in a fixed ring: Push stores one behind the newest and drains at once, while a Push
 * from inside the handler only stores, leaving its packet to the loop already running.
 */
#include "platform/evdev/TouchpadPacketQueue.h"

#include <QScopeGuard>

void TTouchpadPacketQueue::Push(const TTouchpadPacket& packet) {
    if (FCount == RingSize) {
        FHead = (FHead + 1) % RingSize;
        --FCount;
    }
    FRing[(FHead + FCount) % RingSize] = packet;
    ++FCount;
    HandOver();
}

void TTouchpadPacketQueue::Clear() {
    FHead = 0;
    FCount = 0;
}

void TTouchpadPacketQueue::HandOver() {
    if (FHandingOver)
        return;
    FHandingOver = true;
    // Clears the flag even when the handler throws; otherwise no later Push would drain.
    const auto done = qScopeGuard([this] { FHandingOver = false; });
    while (FCount > 0 && (!FGate || FGate())) {
        // A copy: the handler may let packets in that take its slot of the ring.
        const TTouchpadPacket packet = FRing[FHead];
        FHead = (FHead + 1) % RingSize;
        --FCount;
        if (FHandler)
            FHandler(packet);
    }
}
