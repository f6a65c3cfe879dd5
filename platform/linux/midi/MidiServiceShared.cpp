/*
 * Carries wake requests, change notices and marker destinations between threads; the handler has
 * its own mutex, so running it leaves Mutex free.
 */
#include "platform/linux/midi/MidiServiceShared.h"

void TMidiServiceShared::Wake() {
    {
        // Set under the lock, so a request made just before the waiter sleeps is not lost.
        std::lock_guard lock(Mutex);
        Locked.WakeRequested = true;
    }
    WakeUp.notify_all();
}

void TMidiServiceShared::NotifyChanged() {
    std::lock_guard lock(FHandlerMutex);
    if (FChangeHandler)
        FChangeHandler();
}

void TMidiServiceShared::SetChangeHandler(std::function<void()> handler) {
    // Waits out a running handler, so a handler must not call this itself.
    std::lock_guard lock(FHandlerMutex);
    FChangeHandler = std::move(handler);
}

void TMidiServiceShared::AddTarget(TMidiSystem system, int lane, std::uint32_t generation,
                                   const std::string& portName) {
    std::lock_guard lock(Mutex);
    Locked.Targets[system][lane].emplace_back(generation, portName);
}

std::string TMidiServiceShared::TakeTarget(TMidiSystem system, int lane, std::uint32_t generation) {
    std::lock_guard lock(Mutex);
    auto& targets = Locked.Targets[system][lane];
    std::string target;
    for (const auto& [g, name] : targets)
        if (g == generation)
            target = name;
    // With 3, 5 and 6 stored, taking 5 leaves only 6.
    std::erase_if(targets, [&](const auto& entry) { return entry.first <= generation; });
    return target;
}
