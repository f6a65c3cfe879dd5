#include "platform/evdev/TouchpadPacketQueue.h"

#include <QScopeGuard>

#include <algorithm>

void TTouchpadPacketQueue::Push(const TTouchpadPacket& packet) {
    if (FCount == RingSize) {
        FHead = (FHead + 1) % RingSize;
        --FCount;
    }
    FRing[(FHead + FCount) % RingSize] = packet;
    ++FCount;
    FOwedCalls = std::min(FOwedCalls + 1, RingSize);
    Announce();
}

bool TTouchpadPacketQueue::Fetch(TTouchpadPacket& current) {
    if (FCount == 0)
        return false;
    current = FRing[FHead];
    FHead = (FHead + 1) % RingSize;
    --FCount;
    return true;
}

void TTouchpadPacketQueue::Clear() {
    FHead = 0;
    FCount = 0;
    FOwedCalls = 0;
}

void TTouchpadPacketQueue::Announce() {
    if (FAnnouncing)
        return;
    FAnnouncing = true;
    const auto done = qScopeGuard([this] { FAnnouncing = false; });
    while (FOwedCalls > 0 && (!FGate || FGate())) {
        --FOwedCalls;
        if (FHandler)
            FHandler();
    }
}
