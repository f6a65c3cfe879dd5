#include "platform/linux/midi/MidiDeviceList.h"

#include <algorithm>

namespace {

// The look's lines as the list holds them, the own port first.
std::vector<TMidiDevice> LinesOf(TMidiSystem system, const TMidiSystemLook& look) {
    std::vector<TMidiDevice> found;
    if (look.OwnPort)
        found.push_back({system, true, {}, system == msJack ? JackOwnName : AlsaOwnName, true});
    for (const TFoundPort& port : look.Ports)
        found.push_back({system, false, port.PortName, port.Name, true});
    return found;
}

} // namespace

bool MergeLook(TMidiDeviceList& list, TMidiSystem system, const TMidiSystemLook& look) {
    const std::vector<TMidiDevice> found = LinesOf(system, look);
    bool changed = list.Available[system] != look.Present;
    list.Available[system] = look.Present;
    for (TMidiDevice& device : list.Devices) {
        if (device.System != system)
            continue;
        const bool there = std::any_of(found.begin(), found.end(), [&](const TMidiDevice& f) {
            return f.Own == device.Own && f.PortName == device.PortName;
        });
        changed = changed || there != device.Present;
        device.Present = there;
    }
    for (const TMidiDevice& f : found) {
        const bool known =
            std::any_of(list.Devices.begin(), list.Devices.end(), [&](const TMidiDevice& d) {
                return d.System == system && d.Own == f.Own && d.PortName == f.PortName;
            });
        if (known)
            continue;
        std::vector<std::string> taken;
        for (const TMidiDevice& d : list.Devices)
            taken.push_back(d.Name);
        TMidiDevice added = f;
        added.Name = DistinctName(f.Name, taken);
        list.Devices.push_back(added);
        changed = true;
    }
    return changed;
}
