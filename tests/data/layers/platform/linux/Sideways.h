#pragma once

#include "base/MidiMessages.h"
#include "midi/MidiOutput.h"
#include "platform/evdev/EvdevTouchpad.h"
