#pragma once

#include "ports/TouchpadDevice.h"

#include <array>
#include <cstddef>
#include <functional>

// The packets a touchpad source made that the handler has not been given yet; UI thread only.
// Allocates nothing per packet.
//
// A handler that runs a nested event loop (an error box) may let more packets in; they are
// queued and handed over in order after it returns, never inside it. When a whole ring waits,
// the oldest packet, the least useful, is dropped.
class TTouchpadPacketQueue {
public:
    static constexpr std::size_t RingSize = 64;

    // Runs once per packet, in order.
    void SetHandler(std::function<void(const TTouchpadPacket&)> handler) {
        FHandler = std::move(handler);
    }
    // Whether packets may be handed over now (the device is started and has not failed).
    void SetGate(std::function<bool()> gate) { FGate = std::move(gate); }

    // Queues the packet and hands the queue over, unless the handler is already running further
    // up.
    void Push(const TTouchpadPacket& packet);
    // No packet queued.
    void Clear();

private:
    void HandOver();

    std::function<void(const TTouchpadPacket&)> FHandler;
    std::function<bool()> FGate;
    std::array<TTouchpadPacket, RingSize> FRing{};
    std::size_t FHead = 0; // the oldest packet
    std::size_t FCount = 0;
    bool FHandingOver = false;
};
