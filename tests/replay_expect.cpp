// Prints, one message a line ("e0 00 40"), what Halumo with its start-up settings (relative
// touchpad, X pitch wheel and Y controller 1 on channel 1) sends for a touchpad recording once
// the pad is switched on at the centre. The rules are restated here from the packet, mapping
// and rounding rules on their own, not taken from the window's code, so the end-to-end run is
// checked against an independent account.
#include "platform/evdev/EvdevTouchpad.h"
#include "platform/evdev/RecordingFile.h"
#include "platform/evdev/TouchpadDecoder.h"
#include "platform/evdev/TouchpadReplay.h"

#include <cmath>
#include <cstdio>

namespace {

double Clamp(double v) {
    return std::isnan(v) ? 0 : v < 0 ? 0 : v > 1 ? 1 : v;
}

void Send(double x, double y) {
    const long bend = std::lrint(x * 16383); // halves to even in the default rounding mode
    std::printf("e0 %02lx %02lx\n", bend & 0x7F, (bend >> 7) & 0x7F);
    std::printf("b0 01 %02lx\n", std::lrint(y * 127));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: replay_expect recording (evemu or libinput record)\n");
        return 2;
    }
    const TInputRecording recording = ReadRecordingFile(argv[1]);
    const TTouchpadLayout layout = TouchpadLayoutOf(recording.Device);
    TTouchpadDecoder decoder(layout);
    const double width = layout.X.Maximum - layout.X.Minimum;
    const double height = layout.Y.Maximum - layout.Y.Minimum;

    double x = 0.5, y = 0.5;
    bool touching = false, buttonDown = true;
    Send(x, y); // the spring's ticks at the centre before the first packet
    for (const TRecordedEvent& e : recording.Events) {
        if (!decoder.Feed(e.Type, e.Code, e.Value))
            continue;
        const TTouchpadPacket& p = decoder.Packet();
        const bool finger = (p.FingerState & 0x400) != 0;
        const bool button = (p.ButtonState & 1) != 0;
        if (finger && touching) {
            x = Clamp(x + p.XDelta / width);
            y = Clamp(y - p.YDelta / height);
        }
        if (button != buttonDown || finger)
            Send(x, y);
        touching = finger;
        buttonDown = button;
        if (p.ButtonState & 2)
            break; // the second button switches the pad off
    }
    return 0;
}
