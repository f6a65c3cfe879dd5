#include "platform/linux/midi/LinuxMidiOutService.h"

#include "platform/linux/midi/MidiThread.h"

#include <jack/jack.h>

#include <QByteArray>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <utility>

namespace {

using namespace std::chrono_literals;

// How long the window waits, once, for the first look at the MIDI systems.
constexpr auto FirstListingTimeout = 1000ms;
// At the end: how long the MIDI thread gets to stop.
constexpr auto StopTimeout = 1500ms;

std::atomic<bool> ThreadsLeftBehind{false};

void IgnoreJackMessage(const char*) {}

} // namespace

TLinuxMidiOutService::TLinuxMidiOutService() : FShared(std::make_shared<TMidiServiceShared>()) {
    // libjack prints every failed connection attempt; a missing server is not an error here.
    jack_set_error_function(IgnoreJackMessage);
    jack_set_info_function(IgnoreJackMessage);
    // Through Qt's lock: other threads of the program read the environment through it.
    if (!qEnvironmentVariableIsSet("JACK_NO_START_SERVER"))
        qputenv("JACK_NO_START_SERVER", "1");
    FThread = std::thread([thread = std::make_unique<TMidiThread>(FShared)] { thread->Run(); });
    // The first look at the systems, so that the window starts with the list; a server that does
    // not answer gets no more than this.
    std::unique_lock lock(FShared->Mutex);
    FShared->WakeUp.wait_for(lock, FirstListingTimeout,
                             [this] { return FShared->Locked.FirstLook; });
}

TLinuxMidiOutService::~TLinuxMidiOutService() {
    Shutdown();
}

void TLinuxMidiOutService::Shutdown() {
    if (!FThread.joinable())
        return;
    SetChangeHandler(nullptr);
    std::unique_lock lock(FShared->Mutex);
    FShared->Locked.Stopping = true;
    FShared->WakeUp.notify_all();
    const bool finished =
        FShared->WakeUp.wait_for(lock, StopTimeout, [this] { return FShared->Locked.Finished; });
    lock.unlock();
    if (finished) {
        FThread.join();
    } else {
        FThread.detach();
        ThreadsLeftBehind.store(true);
    }
}

bool TLinuxMidiOutService::ThreadLeftBehind() {
    return ThreadsLeftBehind.load();
}

// ---- The device list ----

int TLinuxMidiOutService::DeviceCount() {
    std::lock_guard lock(FShared->Mutex);
    return static_cast<int>(FShared->Locked.List.Devices.size());
}

std::optional<std::string> TLinuxMidiOutService::DeviceName(int deviceId) {
    std::lock_guard lock(FShared->Mutex);
    const std::vector<TMidiDevice>& devices = FShared->Locked.List.Devices;
    if (deviceId < 0 || deviceId >= static_cast<int>(devices.size()))
        return std::nullopt;
    return devices[deviceId].Name.substr(0, MidiDeviceNameLength);
}

bool TLinuxMidiOutService::DevicePresent(int deviceId) {
    std::lock_guard lock(FShared->Mutex);
    const std::vector<TMidiDevice>& devices = FShared->Locked.List.Devices;
    return deviceId >= 0 && deviceId < static_cast<int>(devices.size()) &&
           devices[deviceId].Present;
}

// ---- Handles ----

TLinuxMidiOutService::THandleSlot* TLinuxMidiOutService::FindHandle(TMidiOutHandle handle) {
    if (handle == 0)
        return nullptr;
    THandleSlot& slot = FHandles[(handle - 1) % MaxHandles];
    return slot.Handle == handle ? &slot : nullptr;
}

TMidiOutResult TLinuxMidiOutService::Open(TMidiOutHandle& handle, int deviceId,
                                          TMidiOutNotify notify) {
    handle = 0;
    TMidiDevice device;
    {
        std::lock_guard lock(FShared->Mutex);
        const std::vector<TMidiDevice>& devices = FShared->Locked.List.Devices;
        if (deviceId < 0 || deviceId >= static_cast<int>(devices.size()))
            return TMidiOutResult::mrBadDeviceId;
        device = devices[deviceId];
        // The own port stays Halumo's while its system is away; another program's port must
        // be there to be chosen.
        if (!device.Own && !device.Present)
            return TMidiOutResult::mrBadDeviceId;
    }
    const auto free = std::find_if(std::begin(FHandles), std::end(FHandles),
                                   [](const THandleSlot& s) { return s.Handle == 0; });
    if (free == std::end(FHandles))
        return TMidiOutResult::mrRefused;
    int laneIndex = OwnLane;
    if (!device.Own) {
        laneIndex = -1;
        for (int i = 1; i < LanesPerSystem; ++i) {
            if (!FLanes[device.System][i].Bound) {
                laneIndex = i;
                break;
            }
        }
        if (laneIndex < 0)
            return TMidiOutResult::mrRefused;
        Retarget(device.System, laneIndex, device.PortName);
        FLanes[device.System][laneIndex].Bound = true;
    }
    const auto slotIndex = static_cast<TMidiOutHandle>(free - std::begin(FHandles));
    ++FHandleSerial;
    free->Handle = static_cast<TMidiOutHandle>(FHandleSerial) * MaxHandles + slotIndex + 1;
    free->System = device.System;
    free->Lane = laneIndex;
    free->Silenced = false;
    free->Notify = std::move(notify);
    handle = free->Handle;
    FShared->Wake();
    if (free->Notify)
        free->Notify(TMidiOutNotice::mnOpen);
    return TMidiOutResult::mrOk;
}

TMidiOutResult TLinuxMidiOutService::SendShortMessage(TMidiOutHandle handle,
                                                      std::uint32_t message) {
    THandleSlot* slot = FindHandle(handle);
    if (slot == nullptr)
        return TMidiOutResult::mrInvalidHandle;
    // Channel messages only: the port sends nothing else, and a data byte without its status
    // (running status) would be misread by the receiver.
    if (slot->Silenced || ChannelMessageSize(ShortMessageByte(message, 0)) == 0)
        return TMidiOutResult::mrRefused;
    return Queue(slot->System, slot->Lane, message & 0xFFFFFF) ? TMidiOutResult::mrOk
                                                               : TMidiOutResult::mrRefused;
}

TMidiOutResult TLinuxMidiOutService::Reset(TMidiOutHandle handle) {
    // The port has already sent its note offs and controller resets: nothing may follow them.
    THandleSlot* slot = FindHandle(handle);
    if (slot == nullptr)
        return TMidiOutResult::mrInvalidHandle;
    slot->Silenced = true;
    return TMidiOutResult::mrOk;
}

TMidiOutResult TLinuxMidiOutService::Close(TMidiOutHandle handle) {
    THandleSlot* slot = FindHandle(handle);
    if (slot == nullptr)
        return TMidiOutResult::mrInvalidHandle;
    const THandleSlot closed = *slot;
    *slot = {};
    if (closed.Lane != OwnLane) {
        // The device is let go once what was queued for it has gone out.
        Retarget(closed.System, closed.Lane, std::string());
        FLanes[closed.System][closed.Lane].Bound = false;
        FShared->Wake();
    }
    if (closed.Notify)
        closed.Notify(TMidiOutNotice::mnClose);
    return TMidiOutResult::mrOk;
}

TMidiOutResult TLinuxMidiOutService::UnprepareHeader(TMidiOutHandle, TMidiOutHeader&) {
    return TMidiOutResult::mrOk;
}

// ---- Lanes: queueing, and the note offs and markers they owe ----

void TLinuxMidiOutService::Retarget(TMidiSystem system, int laneIndex,
                                    const std::string& portName) {
    const std::uint32_t generation = ++FLanes[system][laneIndex].NextGeneration;
    FShared->AddTarget(system, laneIndex, generation, portName);
    PushMarker(system, laneIndex, generation);
}

void TLinuxMidiOutService::PushMarker(TMidiSystem system, int laneIndex, std::uint32_t generation) {
    TWindowLane& lane = FLanes[system][laneIndex];
    TLaneQueue& queue = FShared->Queues[system][laneIndex];
    TMidiRing& ring = queue.Ring;
    // A marker still owed is replaced: the messages between the two were dropped anyway.
    if (!PayOwed(queue) || lane.OwedMarker != 0 || !ring.Push(TMidiRing::Marker(generation)))
        lane.OwedMarker = generation;
}

// Queues the owed messages, all or none; false while they do not fit.
bool TLinuxMidiOutService::PayOwed(TLaneQueue& queue) {
    if (!queue.Owed.Any())
        return true;
    // The pump may take some meanwhile, never add: the count is room enough.
    if (!queue.Ring.HasRoom(queue.Owed.Count()))
        return false;
    return queue.Owed.Take([&queue](std::uint32_t word) { return queue.Ring.Push(word); });
}

bool TLinuxMidiOutService::Queue(TMidiSystem system, int laneIndex, std::uint32_t word) {
    TWindowLane& lane = FLanes[system][laneIndex];
    TLaneQueue& queue = FShared->Queues[system][laneIndex];
    bool queued = PayOwed(queue);
    if (queued && lane.OwedMarker != 0) {
        queued = queue.Ring.HasRoom(2) && queue.Ring.Push(TMidiRing::Marker(lane.OwedMarker));
        if (queued)
            lane.OwedMarker = 0;
    }
    queued = queued && queue.Ring.Push(word);
    if (!queued) {
        if (TOwedMessages::Owes(word))
            queue.Owed.Owe(word);
        queue.Dropped.fetch_add(1, std::memory_order_relaxed);
        if (!queue.Stuck.exchange(true, std::memory_order_relaxed))
            FShared->NotifyChanged();
        return false;
    }
    if (queue.Stuck.load(std::memory_order_relaxed) &&
        queue.Stuck.exchange(false, std::memory_order_relaxed))
        FShared->NotifyChanged();
    if (system == msAlsa && !FShared->AlsaWork.exchange(true, std::memory_order_acq_rel))
        FShared->Wake();
    return true;
}

// ---- What the window shows ----

void TLinuxMidiOutService::SetChangeHandler(std::function<void()> handler) {
    FShared->SetChangeHandler(std::move(handler));
}

TMidiOutStatus TLinuxMidiOutService::Status(TMidiOutHandle handle) {
    THandleSlot* slot = FindHandle(handle);
    if (slot == nullptr)
        return {};
    std::lock_guard lock(FShared->Mutex);
    const TMidiSystemReport& report = FShared->Locked.Reports[slot->System];
    TMidiOutStatus status = report.Lanes[slot->Lane];
    status.Condition = report.Condition;
    if (status.Condition == TMidiOutCondition::mcNone &&
        FShared->Queues[slot->System][slot->Lane].Stuck.load())
        status.Condition = TMidiOutCondition::mcOutputStuck;
    return status;
}

TMidiOutCondition TLinuxMidiOutService::MidiSystemProblem() {
    std::lock_guard lock(FShared->Mutex);
    const TMidiServiceShared::TLocked& locked = FShared->Locked;
    if (locked.List.Available[msJack] || locked.List.Available[msAlsa])
        return TMidiOutCondition::mcNone;
    if (!locked.FirstLook)
        return TMidiOutCondition::mcJackNotAnswering;
    return TMidiOutCondition::mcNoMidiSystem;
}

std::uint64_t TLinuxMidiOutService::DroppedMessages() const {
    std::uint64_t dropped = 0;
    for (const auto& system : FShared->Queues)
        for (const TLaneQueue& queue : system)
            dropped += queue.Dropped.load(std::memory_order_relaxed);
    return dropped;
}
