/*
 * Gives tests one filled TSetup, so that a key dropped on the way shows up when set-ups are
 * compared. X and Y also differ from each other in channel, controller, note range, scale, root
 * and bend range, so mixing up the two axes shows as well.
 */
#pragma once

#include "setup/Setup.h"

#include <string>
#include <utility>

// A set-up with every key away from its default (and from what the window starts with), sending
// to device.
inline TSetup EveryKeyChanged(std::string device) {
    TSetup s;
    s.Device = std::move(device);
    s.Enabled = false;
    s.Touchpad = false;
    s.Relative = false;
    s.X = {.Channel = 3,
           .Note = true,
           .PitchWheel = false,
           .ControlChange = true,
           .Center = true,
           .Controller = 74,
           .Tuning = {.LowestNote = 36,
                      .Span = 24,
                      .Scale = TScale::MinorPentatonic,
                      .Root = 9,
                      .PitchFollowsPad = true,
                      .BendRange = 12,
                      .Invert = true}};
    s.Y = {.Channel = 15,
           .Note = true,
           .PitchWheel = true,
           .ControlChange = false,
           .Center = true,
           .Controller = 0,
           .Tuning = {.LowestNote = 0,
                      .Span = 127,
                      .Scale = TScale::Blues,
                      .Root = 11,
                      .PitchFollowsPad = true,
                      .BendRange = 48,
                      .Invert = true}};
    // Set field by field, so whatever is not named here keeps the value TSetup gave it; the braces
    // above replace X and Y whole.
    s.Z.Channel = 9;
    s.Z.PitchWheel = true;
    s.Z.ControlChange = true;
    s.Z.Controller = 119;
    s.Z.Tuning.Invert = true;
    s.ZVelocity = false;
    return s;
}
