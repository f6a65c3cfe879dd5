// The JACK output's ports and connections, on the MIDI thread: the list of MIDI inputs, the
// device ports and their connection to the chosen devices, and the own port's connections.

#include "platform/linux/midi/JackMidiOutput.h"

#include "platform/linux/midi/MidiPortNames.h"

#include <algorithm>
#include <cerrno>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A connection of the own port missing this long while its peer's port stays was undone by
// someone, and is forgotten.
constexpr auto UndoneAfter = 300ms;

} // namespace

TMidiSystemLook TJackMidiOutput::Scan() {
    FNextScan = TMidiClock::now() + IdlePeriod * 4;
    TMidiSystemLook look{true, true, {}, {}};
    std::vector<std::string> inputs;
    if (const char** names =
            jack_get_ports(FClient, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput)) {
        for (const char** portName = names; *portName; ++portName)
            inputs.emplace_back(*portName);
        jack_free(names);
    }
    look.Ports = JackDeviceLines(inputs);
    look.OwnPortName = FLanes[OwnLane].Wiring.PortName;
    FollowOwnConnections(FLanes[OwnLane]);
    for (int i = 1; i < LanesPerSystem; ++i)
        FollowDeviceConnection(FLanes[i]);
    return look;
}

void TJackMidiOutput::Retarget(TJackLane& lane, const std::string& target) {
    TJackLane::TWiring& wiring = lane.Wiring;
    if (!wiring.Connected.empty() && wiring.Connected != target) {
        jack_disconnect(FClient, wiring.PortName.c_str(), wiring.Connected.c_str());
        wiring.Connected.clear();
    }
    wiring.Target = target;
    FollowDeviceConnection(lane);
}

void TJackMidiOutput::RegisterDevicePort(int laneIndex) {
    TJackLane& lane = FLanes[laneIndex];
    if (!FClient || lane.ToPump.Port.load() != nullptr)
        return;
    jack_port_t* port = jack_port_register(FClient, DevicePortNameOf(laneIndex).c_str(),
                                           JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    if (port == nullptr)
        return;
    lane.Wiring.PortName = jack_port_name(port);
    lane.ToPump.Port.store(port, std::memory_order_release);
}

void TJackMidiOutput::UnregisterDevicePort(TJackLane& lane) {
    jack_port_t* port = lane.ToPump.Port.exchange(nullptr);
    if (!FClient || port == nullptr)
        return;
    // A callback that took the port before it was taken out may still be filling its buffer.
    while (FGate.Inside.load())
        std::this_thread::yield();
    jack_port_unregister(FClient, port);
    lane.Wiring.PortName.clear();
    lane.Wiring.Connected.clear();
}

void TJackMidiOutput::FollowDeviceConnection(TJackLane& lane) {
    TJackLane::TWiring& wiring = lane.Wiring;
    jack_port_t* port = lane.ToPump.Port.load();
    if (!FClient || port == nullptr || wiring.Target.empty())
        return;
    if (jack_port_connected_to(port, wiring.Target.c_str())) {
        wiring.Connected = wiring.Target;
        return;
    }
    if (!wiring.Connected.empty()) {
        // The device quit, or its connection was undone: a synth behind it (a hardware one
        // behind a bridge that restarts) may still sound what it heard; ended once back.
        lane.ToPump.EndLost.store(false, std::memory_order_relaxed);
        lane.ToPump.Lose.store(true, std::memory_order_release);
        wiring.SoundingLost = true;
    }
    wiring.Connected.clear();
    if (jack_port_by_name(FClient, wiring.Target.c_str()) == nullptr)
        return; // not there (yet): connected when it comes
    const int result = jack_connect(FClient, wiring.PortName.c_str(), wiring.Target.c_str());
    if (result == 0 || result == EEXIST) {
        wiring.Connected = wiring.Target;
        HoldUntilConnected(lane);
    }
}

// What is queued from now on (the zone told to a receiver that is back) waits for the connection
// just made to take effect, which JACK does at the start of the next cycle but one.
void TJackMidiOutput::HoldUntilConnected(TJackLane& lane) {
    lane.ToPump.ReleaseCycle.store(FFromJack.Cycle.load(std::memory_order_acquire) + 2,
                                   std::memory_order_release);
}

// The own port keeps every connection that anyone made: one that went with its peer (or with
// the server) is made again when the peer's port is back; one that its peer still has was
// undone on purpose and is forgotten.
void TJackMidiOutput::FollowOwnConnections(TJackLane& lane) {
    TJackLane::TWiring& wiring = lane.Wiring;
    jack_port_t* port = lane.ToPump.Port.load();
    if (port == nullptr)
        return;
    std::vector<std::string> now;
    if (const char** names = jack_port_get_all_connections(FClient, port)) {
        for (const char** name = names; *name; ++name)
            now.emplace_back(*name);
        jack_free(names);
    }
    for (const std::string& name : now) {
        if (std::none_of(wiring.Peers.begin(), wiring.Peers.end(),
                         [&](const TJackPeer& peer) { return peer.Name == name; })) {
            wiring.Peers.push_back({name, true, {}});
            HoldUntilConnected(lane); // made by someone else just now, perhaps
        }
    }
    std::erase_if(wiring.Peers, [&](TJackPeer& peer) {
        const bool connected = std::find(now.begin(), now.end(), peer.Name) != now.end();
        const bool present = jack_port_by_name(FClient, peer.Name.c_str()) != nullptr;
        if (connected || !present) {
            peer.Connected = connected;
            peer.MissingSince = {};
            return false;
        }
        if (peer.Connected) {
            const auto now = TMidiClock::now();
            if (peer.MissingSince == TMidiClock::time_point{})
                peer.MissingSince = now;
            if (now - peer.MissingSince >= UndoneAfter)
                return true; // disconnected by someone while both ports were there
            FNextScan = std::min(FNextScan, peer.MissingSince + UndoneAfter);
            return false;
        }
        const int result = jack_connect(FClient, wiring.PortName.c_str(), peer.Name.c_str());
        peer.Connected = result == 0 || result == EEXIST;
        if (peer.Connected)
            HoldUntilConnected(lane);
        return false;
    });
    wiring.ConnectionCount = static_cast<int>(std::count_if(
        wiring.Peers.begin(), wiring.Peers.end(), [](const TJackPeer& p) { return p.Connected; }));
}
