#pragma once

#include "ports/Cursor.h"
#include "ports/MidiOutService.h"
#include "ports/TouchpadDevice.h"

#include <QString>

#include <functional>
#include <memory>

// The services a main window is built with: the real ones in the app, fakes in tests.
struct TPlatform {
    std::unique_ptr<IMidiOutService> MidiOut;
    std::unique_ptr<ITouchpadDevice> Touchpad;
    std::unique_ptr<ICursor> Cursor;
    // Shows an error text to the user; empty means the app's own error box.
    std::function<void(const QString&)> ErrorBox;
};
