#pragma once

#include "platform/TouchpadDevice.h"

#include <array>
#include <cstddef>
#include <functional>

// The packets a touchpad source made that the pad has not fetched yet, and the handler calls owed
// for them; UI thread only. Allocates nothing per packet.
//
// A handler that runs a nested event loop (an error box) may let more packets in; they are
// queued and announced in order after it returns, never inside it. When nobody fetches for a
// whole ring, the oldest packet, the least useful, is dropped.
class TTouchpadPacketQueue {
public:
    static constexpr std::size_t RingSize = 64;

    // Runs once per announced packet.
    void SetHandler(std::function<void()> handler) { FHandler = std::move(handler); }
    // Whether packets may be announced now (the device is started and has not failed).
    void SetGate(std::function<bool()> gate) { FGate = std::move(gate); }

    // Queues the packet and runs the handler for it, unless it is already running further up.
    void Push(const TTouchpadPacket& packet);
    // Moves the oldest packet into current; false (current unchanged) when none is queued.
    bool Fetch(TTouchpadPacket& current);
    // No packet queued and no call owed.
    void Clear();

private:
    void Announce();

    std::function<void()> FHandler;
    std::function<bool()> FGate;
    std::array<TTouchpadPacket, RingSize> FRing{};
    std::size_t FHead = 0; // the oldest packet
    std::size_t FCount = 0;
    std::size_t FOwedCalls = 0;
    bool FAnnouncing = false;
};
