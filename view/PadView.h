#pragma once

#include "pad/PadState.h"

#include <QRgb>

class QImage;

constexpr int PadWidth = 401;
constexpr int PadHeight = 301;

// Ring colour per pad event: grey move, red press, green release, blue drag.
constexpr QRgb PadEventColors[4] = {qRgb(128, 128, 128), qRgb(255, 0, 0), qRgb(0, 128, 0),
                                    qRgb(0, 0, 255)};

// Where the ring goes for a position on a picture of width x height pixels.
struct TPadRing {
    int CenterX;
    int CenterY;
    int Radius; // 3 at no pressure .. 10 at full pressure
};
TPadRing PadRing(const TPadPosition& position, int width, int height);

// Gauge level 0..127 of one axis value 0..1.
int GaugeLevel(double value);

// Repaints the whole picture: black frame on white, the centre cross, and the ring of the
// event's colour at the position. Pen 3 pixels wide; coordinates are pixel centres.
void PaintPad(QImage& picture, const TPadPosition& position, TPadEvent event);
