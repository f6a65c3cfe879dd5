/*
 * Plays both ends of a touchpad. Open, Start, Stop, Acquire and Release pass through Call, which
 * logs them and may throw; the test then pushes packets, failures, arrivals and loading progress
 * into the handlers set beforehand. An event whose handler is not set is dropped.
 */
#include "fakes/FakeTouchpad.h"

void TFakeTouchpad::Call(const std::string& name) {
    Calls.push_back(name);
    // Only the part before the first space is looked up in Failing; a name without a space is
    // taken whole. Callers change their flags after this returns, so a throwing Start is logged
    // but leaves Started as it was.
    const std::string operation = name.substr(0, name.find(' '));
    if (Failing.count(operation))
        throw ETouchpad(operation + " failed");
}

TTouchpadCalibration TFakeTouchpad::Open() {
    Call("Open");
    Acquired = false;
    return Ranges;
}

void TFakeTouchpad::Start() {
    Call("Start");
    Started = true;
}

void TFakeTouchpad::Stop() {
    Call("Stop");
    Started = false;
}

void TFakeTouchpad::Acquire() {
    Call("Acquire");
    Acquired = true;
}

void TFakeTouchpad::Release() {
    Call("Release");
    Acquired = false;
}

void TFakeTouchpad::SetPacketHandler(std::function<void(const TTouchpadPacket&)> handler) {
    FHandler = std::move(handler);
}

void TFakeTouchpad::SetRanges(int left, int top, int right, int bottom, int zLow, int zHigh) {
    Ranges.MapRect = {left, top, right, bottom};
    Ranges.ZLow = zLow;
    Ranges.ZHigh = zHigh;
}

void TFakeTouchpad::Deliver(const TPacket& packet) {
    if (FHandler)
        FHandler(packet);
}

void TFakeTouchpad::DeliverContacts(const std::vector<TTouchContact>& contacts, int buttons) {
    TPacket packet;
    packet.ButtonState = buttons;
    for (const TTouchContact& contact : contacts) {
        // Contacts beyond MaxTouchContacts are dropped, which keeps the index inside the array.
        if (packet.ContactCount == MaxTouchContacts)
            break;
        packet.Contacts[static_cast<std::size_t>(packet.ContactCount++)] = contact;
    }
    // With no contacts the finger state and position keep the packet's defaults, and the packet is
    // still delivered.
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
    // Cleared before the handler runs, so a Start made from inside it is not overwritten.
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
