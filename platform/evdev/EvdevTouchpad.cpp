/*
 * Puts a live touchpad or a recording behind one device interface and keeps the state that both
 * need. The source reports through the sinks set in the constructor: packets go into FQueue, a
 * failure goes to Fail and a return to Back. Open must succeed before Start, Stop, Acquire or
 * Release, which otherwise throw. FFailed blocks Start and Acquire until Back clears it, while
 * Stop and Release go on working.
 */
#include "platform/evdev/EvdevTouchpad.h"

#include "platform/evdev/TouchpadCalibration.h"
#include "platform/evdev/TouchpadReplay.h"

#include <QtDebug>

#include <string>

TEvdevTouchpad::TEvdevTouchpad(QString replayFile, QString choice) {
    if (replayFile.isEmpty()) {
        auto live = std::make_unique<TLiveTouchpad>(std::move(choice));
        // The plain pointer is taken before ownership moves to FSource, and stays valid as long as
        // FSource does.
        FLive = live.get();
        FSource = std::move(live);
    } else {
        FSource = std::make_unique<TTouchpadReplay>(std::move(replayFile));
    }
    FSource->SetSinks({
        .Packet = [this](const TTouchpadPacket& packet) { FQueue.Push(packet); },
        .Failure = [this](const std::string& text) { Fail(text); },
        .Back = [this] { Back(); },
        .Arrived =
            [this] {
                if (FArrivalHandler)
                    FArrivalHandler();
            },
        .Loading =
            [this](int percent) {
                if (FLoadingHandler)
                    FLoadingHandler(percent);
            },
    });
    // The gate reads the flags at each call, so a stop or a failure takes effect without telling
    // the queue.
    FQueue.SetGate([this] { return FStarted && !FFailed; });
}

TEvdevTouchpad::~TEvdevTouchpad() = default;

TTouchpadCalibration TEvdevTouchpad::Open() {
    if (!FOpen) {
        FSource->Open();
        // Set only after the source has opened, so an Open that threw can be tried again. A later
        // Open keeps the source open and just releases it.
        FOpen = true;
    }
    Release();
    return CalibrationOf(FSource->Layout());
}

template <typename TOperation> void TEvdevTouchpad::Guard(TOperation&& operation) {
    try {
        operation();
    } catch (const ETouchpadGone& error) {
        // The caller learns of this loss from the exception, so the failure handler is not called.
        Lose(error.what());
        throw;
    }
}

void TEvdevTouchpad::Start() {
    RequireOpen();
    if (FFailed)
        FSource->TakeBack(); // a node back before its directory was watched
    // Still throws unless Back has cleared the failure in the meantime.
    ThrowIfFailed();
    if (FStarted)
        return;
    // Packets left from an earlier run must not reach the handler after a new start.
    FQueue.Clear();
    try {
        FSource->Start(FAcquired);
    } catch (const ETouchpadGone& error) {
        // Unplugged while stopped, when nothing read it: its node may be there again already
        // (plugged back, or made anew after a suspend).
        Lose(error.what());
        if (!FSource->TakeBack())
            throw;
        // The second attempt is guarded: if the device is gone again it is marked lost once more
        // and the error reaches the caller. FAcquired is read anew, as Back clears it.
        Guard([this] { FSource->Start(FAcquired); });
    }
    FStarted = true;
}

void TEvdevTouchpad::StopDelivery() {
    // Cleared first, so the gate is already closed while the queue is emptied and the source
    // stops.
    FStarted = false;
    FQueue.Clear();
    FSource->Stop();
}

void TEvdevTouchpad::Stop() {
    RequireOpen();
    StopDelivery();
}

void TEvdevTouchpad::Acquire() {
    RequireOpen();
    ThrowIfFailed();
    if (FAcquired)
        return;
    Guard([this] { FSource->Acquire(FStarted); });
    // Reached only when the source did not throw, so a failed Acquire leaves the device released.
    FAcquired = true;
}

void TEvdevTouchpad::Release() {
    RequireOpen();
    if (!FAcquired)
        return;
    FSource->Release(FFailed);
    FAcquired = false;
}

void TEvdevTouchpad::SetPacketHandler(std::function<void(const TTouchpadPacket&)> handler) {
    FQueue.SetHandler(std::move(handler));
}

void TEvdevTouchpad::SetFailureHandler(std::function<void(const std::string&)> handler) {
    FFailureHandler = std::move(handler);
}

void TEvdevTouchpad::SetArrivalHandler(std::function<void()> handler) {
    FArrivalHandler = std::move(handler);
}

void TEvdevTouchpad::SetLoadingHandler(std::function<void(int)> handler) {
    FLoadingHandler = std::move(handler);
}

TSecondButtonKind TEvdevTouchpad::SecondButtonKind() const {
    const TTouchpadLayout& layout = FSource->Layout();
    if (!layout.SoftButtons)
        return TSecondButtonKind::sbButton;
    return layout.ClickByFingerCount ? TSecondButtonKind::sbTwoFingerClick
                                     : TSecondButtonKind::sbBottomRightClick;
}

void TEvdevTouchpad::SetInputPaths(QString deviceDirectory, QString sysfsDirectory) {
    if (FLive != nullptr)
        FLive->SetInputPaths(std::move(deviceDirectory), std::move(sysfsDirectory));
}

void TEvdevTouchpad::RequireOpen() const {
    if (!FOpen)
        throw ETouchpad("The touchpad is not open");
}

void TEvdevTouchpad::ThrowIfFailed() const {
    if (FFailed)
        throw ETouchpad(FFailure);
}

void TEvdevTouchpad::Lose(const std::string& text) {
    FFailed = true;
    FFailure = text;
    StopDelivery();
    FSource->WatchForReturn();
}

void TEvdevTouchpad::Fail(const std::string& text) {
    // Further failures of a device already lost are ignored, which keeps the first text and calls
    // the handler once.
    if (FFailed)
        return;
    // The state is settled before the handler runs, so a handler that asks finds the device
    // stopped.
    Lose(text);
    if (FFailureHandler)
        FFailureHandler(text);
    else
        qWarning("%s", text.c_str());
}

void TEvdevTouchpad::Back() {
    FFailed = false;
    FFailure.clear();
    // The returned device starts out released and must be acquired again; FStarted was already
    // cleared by Lose.
    FAcquired = false;
}
