#pragma once

#include "ports/TouchpadDevice.h"

#include <initializer_list>
#include <set>
#include <string>
#include <vector>

// A touchpad driven by the test: it records every call, gives the ranges the test set, and
// delivers the packets the test hands it. A name in Failing makes that call throw ETouchpad.
class TFakeTouchpad : public ITouchpadDevice {
public:
    using TPacket = TTouchpadPacket;

    std::vector<std::string> Calls;
    std::set<std::string> Failing; // e.g. "Acquire"
    TTouchpadCalibration Ranges;   // what Open gives
    bool Started = false;
    bool Acquired = false;
    TSecondButtonKind SecondButton = TSecondButtonKind::sbButton;

    TTouchpadCalibration Open() override;
    void Start() override;
    void Stop() override;
    void Acquire() override;
    void Release() override;
    void SetPacketHandler(std::function<void(const TTouchpadPacket&)> handler) override;
    void SetFailureHandler(std::function<void(const std::string&)> handler) override;
    void SetArrivalHandler(std::function<void()> handler) override;
    void SetLoadingHandler(std::function<void(int)> handler) override;
    TSecondButtonKind SecondButtonKind() const override { return SecondButton; }

    // Sets the ranges that Open gives.
    void SetRanges(int left, int top, int right, int bottom, int zLow, int zHigh);
    // Runs the packet handler with one packet, as the device does on a report.
    void Deliver(const TPacket& packet);
    // A packet of these contacts (slot, x, y, z, kind), the first one also as the packet's
    // position, as the decoder makes them; none: the last finger left.
    void DeliverContacts(const std::vector<TTouchContact>& contacts, int buttons = 0);
    // The device goes away, as an unplugged touchpad does.
    void Fail(const std::string& message);
    // A touchpad that could not be opened can be now, as one made readable while running.
    void Arrive();
    // A recording being read behind the window has come this far (percent).
    void Loading(int percent);

private:
    void Call(const std::string& name);
    std::function<void(const TTouchpadPacket&)> FHandler;
    std::function<void(const std::string&)> FFailureHandler;
    std::function<void()> FArrivalHandler;
    std::function<void(int)> FLoadingHandler;
};
