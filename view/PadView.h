#pragma once

#include "pad/PadState.h"

#include <QRect>
#include <QRgb>

class QImage;

constexpr int PadWidth = 401;
constexpr int PadHeight = 301;

// Ring colour per pad event: grey move, red press, green release, blue drag.
constexpr QRgb PadEventColors[4] = {qRgb(128, 128, 128), qRgb(255, 0, 0), qRgb(0, 128, 0),
                                    qRgb(0, 0, 255)};

// The rings of the voices while several fingers play: orange.
constexpr QRgb PadVoiceColor = qRgb(255, 128, 0);

// Where the ring goes for a position on a picture of width x height pixels.
struct TPadRing {
    int CenterX;
    int CenterY;
    int Radius; // 3 at no pressure .. 10 at full pressure
};
TPadRing PadRing(const TPadPosition& position, int width, int height);

// The pixels that a ring's stroke covers (not cut by the picture's border).
QRect PadRingBounds(const TPadRing& ring);

// Gauge level 0..127 of one axis value 0..1.
int GaugeLevel(double value);

// Repaints the whole picture: black frame on white, the centre cross, and the ring of the
// event's colour at the position, all drawn with a pen 3 pixels wide on pixel centres. The
// picture holds 32 bits a pixel (QImage::Format_RGB32 or an ARGB32 format). Allocates nothing.
void PaintPad(QImage& picture, const TPadPosition& position, TPadEvent event);

// Repaints only the pixels inside area, exactly as PaintPad paints them.
void PaintPadArea(QImage& picture, const TPadPosition& position, TPadEvent event, QRect area);
