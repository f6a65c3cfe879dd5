#pragma once

#include "platform/evdev/TouchpadLayout.h"
#include "ports/TouchpadDevice.h"

#include <functional>
#include <string>

// The touchpad is gone (unplugged): the device waits for it to come back.
class ETouchpadGone : public ETouchpad {
public:
    using ETouchpad::ETouchpad;
};

// What a touchpad source tells its device, on the UI thread.
struct TTouchpadSourceSinks {
    std::function<void(const TTouchpadPacket&)> Packet; // one per frame while delivering
    std::function<void(const std::string&)> Failure;    // stopped working; no more packets
    std::function<void()> Back;                         // a lost touchpad is open again
    // None could be opened, and now one can (plugged in, or made readable): Open succeeds.
    std::function<void()> Arrived;
    // A recording is being read behind the window: the percentage read so far, rising; Arrived
    // tells the end.
    std::function<void(int percent)> Loading;
};

// Where a touchpad's packets come from: the live device (TLiveTouchpad) or a recording
// (TTouchpadReplay). TEvdevTouchpad keeps the order of operations and the packet queue; a source
// only reads. Failures throw ETouchpad, ETouchpadGone when the touchpad is gone.
class ITouchpadSource {
public:
    virtual ~ITouchpadSource() = default;

    virtual void SetSinks(TTouchpadSourceSinks sinks) = 0;
    // Finds and opens the touchpad, or reads the recording; throws saying why it cannot.
    virtual void Open() = 0;
    // Valid once open; a touchpad taken back may bring another.
    virtual const TTouchpadLayout& Layout() const = 0;

    // Packets from now on: a live device drops what came while stopped and starts a new touch;
    // a recording plays from its beginning, while acquired.
    virtual void Start(bool acquired) = 0;
    // No more packets until the next Start.
    virtual void Stop() = 0;
    // Takes the touchpad for this program alone; a recording plays only while acquired.
    virtual void Acquire(bool started) = 0;
    // failed: the source has failed, so a release that fails is no error.
    virtual void Release(bool failed) = 0;
    // The touchpad failed: watch for it to come back, when a source can.
    virtual void WatchForReturn() {}
    // Opens the lost touchpad again at once, when its node is there and readable (tells Back);
    // whether it did.
    virtual bool TakeBack() { return false; }
};
