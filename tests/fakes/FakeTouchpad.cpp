#include "fakes/FakeTouchpad.h"

void TFakeTouchpad::Call(const std::string& name) {
    Calls.push_back(name);
    const std::string operation = name.substr(0, name.find(' '));
    if (Failing.count(operation))
        throw ETouchpad(operation + " failed");
}

void TFakeTouchpad::ApiOpen() {
    Call("ApiOpen");
}
void TFakeTouchpad::ApiStart() {
    Call("ApiStart");
}

int TFakeTouchpad::ApiFindDevice(int first, int kind, int last) {
    Call("ApiFindDevice " + std::to_string(first) + " " + std::to_string(kind) + " " +
         std::to_string(last));
    return 7;
}

void TFakeTouchpad::DeviceSelect(int handle) {
    Call("DeviceSelect " + std::to_string(handle));
}

std::int32_t TFakeTouchpad::DeviceReadProperty(int propertyId) {
    Call("DeviceReadProperty");
    const auto found = Properties.find(propertyId);
    return found == Properties.end() ? 0 : found->second;
}

void TFakeTouchpad::DeviceFetchPacket() {
    Call("DeviceFetchPacket");
    if (!FQueue.empty()) {
        FCurrent = FQueue.front();
        FQueue.pop_front();
    }
}

void TFakeTouchpad::DeviceStart(int flags) {
    Call("DeviceStart " + std::to_string(flags));
    Started = true;
}

void TFakeTouchpad::DeviceStop() {
    Call("DeviceStop");
    Started = false;
}

void TFakeTouchpad::DeviceAcquire() {
    Call("DeviceAcquire");
    Acquired = true;
}

void TFakeTouchpad::DeviceRelease() {
    Call("DeviceRelease");
    Acquired = false;
}

std::int32_t TFakeTouchpad::PacketValue(int id) {
    ValueReads.push_back(id);
    if (Failing.count("PacketValue"))
        throw ETouchpad("PacketValue failed");
    return PacketValueOf(FCurrent, id);
}

void TFakeTouchpad::SetPacketHandler(std::function<void()> handler) {
    FHandler = std::move(handler);
}

void TFakeTouchpad::SetRanges(int left, int top, int right, int bottom, int zLow, int zHigh) {
    using namespace TouchpadProperty;
    Properties[Value113] = 113;
    Properties[Value114] = 114;
    Properties[ZLow] = zLow;
    Properties[ZHigh] = zHigh;
    Properties[MapRect] = left;
    Properties[MapRect + 1] = bottom;
    Properties[MapRect + 2] = right;
    Properties[MapRect + 3] = top;
    for (int base : {Rect115, Rect119, Rect123})
        for (int i = 0; i < 4; ++i)
            Properties[base + i] = base - 0x10000000 + i * 1000;
}

void TFakeTouchpad::Deliver(const TPacket& packet) {
    FQueue.push_back(packet);
    if (FHandler)
        FHandler();
}

void TFakeTouchpad::DeliverContacts(const std::vector<TTouchContact>& contacts, int buttons) {
    TPacket packet;
    packet.ButtonState = buttons;
    for (const TTouchContact& contact : contacts) {
        if (packet.ContactCount == MaxTouchContacts)
            break;
        packet.Contacts[static_cast<std::size_t>(packet.ContactCount++)] = contact;
    }
    if (packet.ContactCount > 0) {
        packet.FingerState = FingerPresent;
        packet.X = packet.Contacts[0].X;
        packet.Y = packet.Contacts[0].Y;
        packet.Z = packet.Contacts[0].Z;
    }
    Deliver(packet);
}

void TFakeTouchpad::SetFailureHandler(std::function<void(const std::string&)> handler) {
    FFailureHandler = std::move(handler);
}

void TFakeTouchpad::Fail(const std::string& message) {
    Started = false;
    if (FFailureHandler)
        FFailureHandler(message);
}

void TFakeTouchpad::SetArrivalHandler(std::function<void()> handler) {
    FArrivalHandler = std::move(handler);
}

void TFakeTouchpad::SetLoadingHandler(std::function<void(int)> handler) {
    FLoadingHandler = std::move(handler);
}

void TFakeTouchpad::Loading(int percent) {
    if (FLoadingHandler)
        FLoadingHandler(percent);
}

void TFakeTouchpad::Arrive() {
    if (FArrivalHandler)
        FArrivalHandler();
}
