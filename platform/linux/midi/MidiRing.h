#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

// A fixed-size queue of 32-bit words between exactly one producer thread and one consumer thread,
// without locks or allocation: the window's thread queues packed short messages, the thread
// that talks to the MIDI system takes them out. A word with the top bit set is a marker (a
// change of destination) and carries a 31-bit generation.
class TMidiRing {
public:
    static constexpr std::size_t Capacity = 4096; // words; a power of two
    static constexpr std::uint32_t MarkerBit = 0x80000000u;

    // Producer. false when full: the word is not queued.
    bool Push(std::uint32_t word) noexcept {
        const std::size_t head = FHead.load(std::memory_order_relaxed);
        if (head - FTailSeen == Capacity) {
            FTailSeen = FTail.load(std::memory_order_acquire);
            if (head - FTailSeen == Capacity)
                return false;
        }
        FWords[head & Mask] = word;
        FHead.store(head + 1, std::memory_order_release);
        return true;
    }
    // Producer: room for count more words.
    bool HasRoom(std::size_t count) noexcept {
        const std::size_t head = FHead.load(std::memory_order_relaxed);
        if (Capacity - (head - FTailSeen) >= count)
            return true;
        FTailSeen = FTail.load(std::memory_order_acquire);
        return Capacity - (head - FTailSeen) >= count;
    }

    // Consumer: the word offset places behind the oldest, if there is one.
    bool Peek(std::uint32_t& word, std::size_t offset = 0) const noexcept {
        const std::size_t tail = FTail.load(std::memory_order_relaxed);
        if (FHead.load(std::memory_order_acquire) - tail <= offset)
            return false;
        word = FWords[(tail + offset) & Mask];
        return true;
    }
    // Consumer: drops the count oldest words (which Peek has seen).
    void Pop(std::size_t count = 1) noexcept {
        FTail.store(FTail.load(std::memory_order_relaxed) + count, std::memory_order_release);
    }
    // Either side: nothing queued at this moment.
    bool Empty() const noexcept {
        return FHead.load(std::memory_order_acquire) == FTail.load(std::memory_order_acquire);
    }

    static bool IsMarker(std::uint32_t word) noexcept { return (word & MarkerBit) != 0; }
    static std::uint32_t Marker(std::uint32_t generation) noexcept {
        return MarkerBit | (generation & ~MarkerBit);
    }
    static std::uint32_t Generation(std::uint32_t marker) noexcept { return marker & ~MarkerBit; }

private:
    static constexpr std::size_t Mask = Capacity - 1;
    static_assert((Capacity & Mask) == 0);
    static constexpr std::size_t CacheLine = 64;

    alignas(CacheLine) std::atomic<std::size_t> FHead{0}; // written by the producer
    std::size_t FTailSeen = 0;                            // the producer's copy of FTail
    alignas(CacheLine) std::atomic<std::size_t> FTail{0}; // written by the consumer
    alignas(CacheLine) std::uint32_t FWords[Capacity] = {};
};
