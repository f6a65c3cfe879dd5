#include "pad/Touchpad.h"

#include "platform/TouchpadDevice.h"

namespace {

// A rectangle whose first property id is base: Left base, Bottom base+1, Right base+2, Top base+3,
// read Bottom, Right, Top, Left and stored after the fourth read.
void ReadRect(ITouchpadDevice& device, int base, TTouchpadRect& rect) {
    TTouchpadRect read;
    read.Bottom = device.DeviceReadProperty(base + 1);
    read.Right = device.DeviceReadProperty(base + 2);
    read.Top = device.DeviceReadProperty(base + 3);
    read.Left = device.DeviceReadProperty(base);
    rect = read;
}

} // namespace

void ReadTouchpadCalibration(ITouchpadDevice& device, TTouchpadCalibration& record) {
    using namespace TouchpadProperty;
    device.ApiOpen();
    device.ApiStart();
    const int handle = device.ApiFindDevice(0, 2, -1);
    device.DeviceSelect(handle);
    device.DeviceRelease();
    record.Value113 = device.DeviceReadProperty(Value113);
    record.Value114 = device.DeviceReadProperty(Value114);
    record.ZLow = device.DeviceReadProperty(ZLow);
    record.ZHigh = device.DeviceReadProperty(ZHigh);
    ReadRect(device, Rect115, record.Rect115);
    ReadRect(device, Rect119, record.Rect119);
    ReadRect(device, MapRect, record.MapRect);
    ReadRect(device, Rect123, record.Rect123);
}
