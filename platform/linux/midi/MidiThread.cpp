#include "platform/linux/midi/MidiThread.h"

namespace {

using namespace std::chrono_literals;

// Polled while a change of destination waits for a process cycle.
constexpr auto BusyPoll = 2ms;
// At the end: how long queued messages get to go out.
constexpr auto DrainTimeout = 800ms;

} // namespace

TMidiThread::TMidiThread(std::shared_ptr<TMidiServiceShared> shared)
    : FShared(std::move(shared)), FJack(*FShared), FAlsa(*FShared) {}

void TMidiThread::Run() {
    TMidiServiceShared& shared = *FShared;
    bool busy = Step();
    {
        std::lock_guard lock(shared.Mutex);
        shared.Locked.FirstLook = true;
    }
    shared.WakeUp.notify_all();
    for (;;) {
        {
            std::unique_lock lock(shared.Mutex);
            shared.WakeUp.wait_for(
                lock,
                busy ? std::chrono::duration_cast<TMidiClock::duration>(BusyPoll)
                     : std::chrono::duration_cast<TMidiClock::duration>(IdlePeriod),
                [&] { return shared.Locked.WakeRequested || shared.Locked.Stopping; });
            shared.Locked.WakeRequested = false;
            if (shared.Locked.Stopping)
                break;
        }
        busy = Step();
    }
    Finish();
}

// One look at the systems; true while something waits for a process cycle.
bool TMidiThread::Step() {
    const TJackStep jack = FJack.Step();
    if (jack.Look)
        Merge(msJack, *jack.Look);
    if (const auto alsa = FAlsa.Step())
        Merge(msAlsa, *alsa);
    Publish();
    return jack.Busy;
}

void TMidiThread::Merge(TMidiSystem system, const TMidiSystemLook& look) {
    std::lock_guard lock(FShared->Mutex);
    if (MergeLook(FShared->Locked.List, system, look))
        FShared->Locked.ListChanged = true;
}

// Puts what the user should know where the window finds it, and tells the window when it changed.
void TMidiThread::Publish() {
    const TMidiSystemReport reports[MidiSystemCount] = {FJack.Report(), FAlsa.Report()};
    bool changed = false;
    {
        std::lock_guard lock(FShared->Mutex);
        TMidiServiceShared::TLocked& locked = FShared->Locked;
        changed = locked.ListChanged;
        for (int s = 0; s < MidiSystemCount; ++s) {
            changed = changed || locked.Reports[s] != reports[s];
            locked.Reports[s] = reports[s];
        }
        locked.ListChanged = false;
    }
    if (changed)
        FShared->NotifyChanged();
}

// The end: what is queued goes out (within a bound), then every client is closed.
void TMidiThread::Finish() {
    const auto deadline = TMidiClock::now() + DrainTimeout;
    FAlsa.Flush();
    FJack.Finish(deadline);
    FAlsa.Close();
    {
        std::lock_guard lock(FShared->Mutex);
        FShared->Locked.Finished = true;
    }
    FShared->WakeUp.notify_all();
}
