#pragma once

#include "platform/TouchpadDevice.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

// A touchpad driven by the test: it records every call, answers properties from a table, and
// delivers the packets the test queues. A name in Failing makes that call throw ETouchpad.
class TFakeTouchpad : public ITouchpadDevice {
public:
    using TPacket = TTouchpadPacket;

    std::vector<std::string> Calls;
    std::set<std::string> Failing;          // e.g. "DeviceAcquire"
    std::map<int, std::int32_t> Properties; // property id -> value
    std::vector<int> ValueReads;            // packet value ids read, in order
    bool Started = false;
    bool Acquired = false;
    TSecondButtonKind SecondButton = TSecondButtonKind::sbButton;

    void ApiOpen() override;
    void ApiStart() override;
    int ApiFindDevice(int first, int kind, int last) override;
    void DeviceSelect(int handle) override;
    std::int32_t DeviceReadProperty(int propertyId) override;
    void DeviceFetchPacket() override;
    void DeviceStart(int flags) override;
    void DeviceStop() override;
    void DeviceAcquire() override;
    void DeviceRelease() override;
    std::int32_t PacketValue(int id) override;
    std::span<const TTouchContact> PacketContacts() const override {
        return std::span(FCurrent.Contacts)
            .first(
                static_cast<std::size_t>(std::clamp(FCurrent.ContactCount, 0, MaxTouchContacts)));
    }
    void SetPacketHandler(std::function<void()> handler) override;
    void SetFailureHandler(std::function<void(const std::string&)> handler) override;
    void SetArrivalHandler(std::function<void()> handler) override;
    void SetLoadingHandler(std::function<void(int)> handler) override;
    TSecondButtonKind SecondButtonKind() const override { return SecondButton; }

    // Sets MapRect, ZLow and ZHigh (and the other values to distinct numbers).
    void SetRanges(int left, int top, int right, int bottom, int zLow, int zHigh);
    // Queues one packet and runs the packet handler, as the device does on a report.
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
    std::function<void()> FHandler;
    std::function<void(const std::string&)> FFailureHandler;
    std::function<void()> FArrivalHandler;
    std::function<void(int)> FLoadingHandler;
    std::deque<TPacket> FQueue;
    TPacket FCurrent;
};
