#pragma once

#include "pad/PadState.h"

class ITouchpadDevice;

// Opens the touchpad, selects it (released) and reads its twenty calibration values into
// record. Throws ETouchpad when any step fails; record is then partly written.
void ReadTouchpadCalibration(ITouchpadDevice& device, TTouchpadCalibration& record);
