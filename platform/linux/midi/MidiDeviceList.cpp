/*
 * Turns one look at a MIDI system into list lines and merges them into the lasting list. Existing
 * lines of that system are matched first and only updated, then unmatched finds are appended, so
 * no index moves. Lines are matched by own flag and port name, not by the shown name, which may
 * have gained a suffix to keep it distinct.
 */
#include "platform/linux/midi/MidiDeviceList.h"

#include <algorithm>

namespace {

// The look's lines as the list holds them, the own port first.
std::vector<TMidiDevice> LinesOf(TMidiSystem system, const TMidiSystemLook& look) {
    std::vector<TMidiDevice> found;
    if (look.OwnPort) {
        const std::string name =
            look.OwnPortName.empty()
                ? (system == msJack ? JackOwnName : AlsaOwnName)
                : FitName(system == msJack ? JackPrefix : AlsaPrefix, look.OwnPortName);
        // The empty port name lets the own line match again even when its shown name differs.
        found.push_back({system, true, {}, name, true});
    }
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
        const auto it = std::find_if(found.begin(), found.end(), [&](const TMidiDevice& f) {
            return f.Own == device.Own && f.PortName == device.PortName;
        });
        const bool there = it != found.end();
        changed = changed || there != device.Present;
        device.Present = there;
        // The own port is named by the instance that holds it, which may change when the server
        // comes back.
        if (there && device.Own && device.Name != it->Name) {
            device.Name = it->Name;
            changed = true;
        }
    }
    for (const TMidiDevice& f : found) {
        // Asked against the growing list, so a port found twice in one look is added once.
        const bool known =
            std::any_of(list.Devices.begin(), list.Devices.end(), [&](const TMidiDevice& d) {
                return d.System == system && d.Own == f.Own && d.PortName == f.PortName;
            });
        if (known)
            continue;
        // Gathered afresh for each new line, so two new ports whose shortened names coincide still
        // differ; names of absent lines stay taken too.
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
