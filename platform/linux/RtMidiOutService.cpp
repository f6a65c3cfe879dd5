#include "platform/linux/RtMidiOutService.h"

#include "midi/MidiMessages.h"

#include <jack/jack.h>
#include <rtmidi/RtMidi.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

constexpr char ClientName[] = "Halumo";
constexpr char OwnPortName[] = "out";
// A portless JACK client, invisible in patchbays, that finds the server, lists its ports and hears
// it go away.
constexpr char JackWatchClientName[] = "Halumo-monitor";
constexpr char AlsaSequencerDevice[] = "/dev/snd/seq";
// libjack's soname; RtMidi links it, so it is already loaded when RtMidi was built with JACK.
constexpr char JackLibraryName[] = "libjack.so.0";

constexpr int MidiOutError = 1; // a failure with no more specific code

// Longest wait for JACK's process cycles when a device closes; a stalled server gets no more.
constexpr auto JackFlushTimeout = std::chrono::seconds(1);

constexpr char AlsaOwnName[] = "ALSA: Halumo out";
constexpr char JackOwnName[] = "JACK: Halumo:out";
constexpr char AlsaPrefix[] = "ALSA: ";
constexpr char JackPrefix[] = "JACK: ";

bool Compiled(RtMidi::Api api) {
    std::vector<RtMidi::Api> apis;
    RtMidi::getCompiledApi(apis);
    return std::find(apis.begin(), apis.end(), api) != apis.end();
}

void IgnoreRtMidiError(RtMidiError::Type, const std::string&, void*) {}

void IgnoreJackMessage(const char*) {}

bool IsUtf8Continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The first bytes of text, at most maxBytes, not splitting a UTF-8 character.
std::string Utf8Head(const std::string& text, std::size_t maxBytes) {
    if (text.size() <= maxBytes)
        return text;
    std::size_t length = maxBytes;
    while (length > 0 && IsUtf8Continuation(text[length]))
        --length;
    return text.substr(0, length);
}

// The last bytes of text, at most maxBytes, not splitting a UTF-8 character.
std::string Utf8Tail(const std::string& text, std::size_t maxBytes) {
    if (text.size() <= maxBytes)
        return text;
    std::size_t start = text.size() - maxBytes;
    while (start < text.size() && IsUtf8Continuation(text[start]))
        ++start;
    return text.substr(start);
}

// prefix + body in the name field; a long body keeps its start and its end, which is where
// port names differ ("a2j:Midi Through [14] (playback): Midi Through Port-0").
std::string FitName(const std::string& prefix, const std::string& body) {
    const std::size_t budget = MidiDeviceNameLength - prefix.size();
    if (body.size() <= budget)
        return prefix + body;
    const std::string head = Utf8Head(body, (budget - 1) / 2);
    const std::string tail = Utf8Tail(body, budget - 1 - head.size());
    return prefix + head + "~" + tail;
}

// Gives names that came out equal a " #2", " #3"... so that every line can be told apart.
void MakeDistinct(std::vector<std::string>& names) {
    for (std::size_t i = 1; i < names.size(); ++i) {
        const auto begin = names.begin();
        if (std::find(begin, begin + i, names[i]) == begin + i)
            continue;
        for (int n = 2;; ++n) {
            const std::string suffix = " #" + std::to_string(n);
            const std::string candidate =
                Utf8Head(names[i], MidiDeviceNameLength - suffix.size()) + suffix;
            if (std::find(begin, names.end(), candidate) == names.end()) {
                names[i] = candidate;
                break;
            }
        }
    }
}

// JACK names Halumo's clients "Halumo", or "Halumo-01"... when the name is taken.
bool IsOwnJackClient(const std::string& client) {
    const std::string own = ClientName;
    if (client == own)
        return true;
    if (client.size() <= own.size() + 1 || client.compare(0, own.size() + 1, own + "-") != 0)
        return false;
    return std::all_of(client.begin() + own.size() + 1, client.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

// RtMidi names an ALSA port "client:port client-number:port-number".
struct TAlsaPortName {
    std::string Client;
    std::string Port;
    std::string Address;
};

TAlsaPortName SplitAlsaPortName(const std::string& fullName) {
    TAlsaPortName result;
    const std::size_t space = fullName.rfind(' ');
    const std::string clientAndPort =
        space == std::string::npos ? fullName : fullName.substr(0, space);
    if (space != std::string::npos)
        result.Address = fullName.substr(space + 1);
    const std::size_t colon = clientAndPort.find(':');
    result.Client = clientAndPort.substr(0, colon);
    if (colon != std::string::npos)
        result.Port = clientAndPort.substr(colon + 1);
    return result;
}

std::string AlsaClientNumber(const std::string& address) {
    return address.substr(0, address.find(':'));
}

int FindPort(RtMidiOut& out, const std::string& portName) {
    const unsigned int count = out.getPortCount();
    for (unsigned int i = 0; i < count; ++i) {
        if (out.getPortName(i) == portName)
            return static_cast<int>(i);
    }
    return -1;
}

} // namespace

// The functions of the libjack that RtMidi loaded, looked up at run time. Halumo calls JACK only
// to silence it, to check for a server without RtMidi's printed warning, to list its ports and to
// hear it go away; messages go through RtMidi.
struct TRtMidiOutService::TJackLibrary {
    TJackLibrary() {
        Handle = dlopen(JackLibraryName, RTLD_LAZY | RTLD_NOLOAD);
        if (!Handle)
            return;
        ClientOpen = Symbol<decltype(&jack_client_open)>("jack_client_open");
        ClientClose = Symbol<decltype(&jack_client_close)>("jack_client_close");
        OnInfoShutdown = Symbol<decltype(&jack_on_info_shutdown)>("jack_on_info_shutdown");
        SetErrorFunction = Symbol<decltype(&jack_set_error_function)>("jack_set_error_function");
        SetInfoFunction = Symbol<decltype(&jack_set_info_function)>("jack_set_info_function");
        LastFrameTime = Symbol<decltype(&jack_last_frame_time)>("jack_last_frame_time");
        GetPorts = Symbol<decltype(&jack_get_ports)>("jack_get_ports");
        Free = Symbol<decltype(&jack_free)>("jack_free");
    }
    ~TJackLibrary() {
        if (Handle)
            dlclose(Handle);
    }
    TJackLibrary(const TJackLibrary&) = delete;
    TJackLibrary& operator=(const TJackLibrary&) = delete;

    bool Usable() const {
        return ClientOpen && ClientClose && OnInfoShutdown && SetErrorFunction && SetInfoFunction &&
               LastFrameTime && GetPorts && Free && Compiled(RtMidi::UNIX_JACK);
    }

    template <typename TFunction> TFunction Symbol(const char* name) const {
        return reinterpret_cast<TFunction>(dlsym(Handle, name));
    }

    void* Handle = nullptr;
    decltype(&jack_client_open) ClientOpen = nullptr;
    decltype(&jack_client_close) ClientClose = nullptr;
    decltype(&jack_on_info_shutdown) OnInfoShutdown = nullptr;
    decltype(&jack_set_error_function) SetErrorFunction = nullptr;
    decltype(&jack_set_info_function) SetInfoFunction = nullptr;
    decltype(&jack_last_frame_time) LastFrameTime = nullptr;
    decltype(&jack_get_ports) GetPorts = nullptr;
    decltype(&jack_free) Free = nullptr;
};

// Halumo's connection to a JACK server while it runs: lists the ports and tells the JACK devices
// that the server has gone. RtMidi's JACK output queues each message in a ring buffer that the
// server's process cycle empties; with no server it would wait for room forever on the next send
// once the buffer is full, so sends stop as soon as the server is gone.
struct TRtMidiOutService::TJackWatch {
    explicit TJackWatch(const TJackLibrary& jack) : Jack(jack) {}
    ~TJackWatch() {
        if (Client)
            Jack.ClientClose(Client);
    }
    TJackWatch(const TJackWatch&) = delete;
    TJackWatch& operator=(const TJackWatch&) = delete;

    // Returns once a whole process cycle has run since the call (or the server has gone, or a
    // second has passed). What was sent before has then reached the receivers: RtMidi's own
    // close waits for one cycle of its client and removes the port at once, which can be before
    // the receiving client has run in that cycle. The first cycle that starts after the call takes
    // the last messages out; once the next one starts, it is over.
    void WaitForCompleteCycle() const {
        const auto deadline = std::chrono::steady_clock::now() + JackFlushTimeout;
        jack_nframes_t cycleStart = Jack.LastFrameTime(Client);
        int cyclesStarted = 0;
        while (cyclesStarted < 2 && !ServerGone.load() &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const jack_nframes_t now = Jack.LastFrameTime(Client);
            if (now != cycleStart) {
                cycleStart = now;
                ++cyclesStarted;
            }
        }
    }

    const TJackLibrary& Jack;
    jack_client_t* Client = nullptr;
    std::atomic<bool> ServerGone{false}; // set on JACK's notification thread
};

struct TRtMidiOutService::TOpenDevice {
    TOpenDevice() = default;
    // RtMidi's JACK output frees its ring buffer before it stops its client, while a process
    // cycle that began before the port was closed may still be reading it. Closing the port
    // first and letting a whole cycle pass makes every later cycle return at once.
    ~TOpenDevice() {
        if (!Out)
            return;
        Out->closePort();
        if (Watch)
            Watch->WaitForCompleteCycle();
        Out.reset();
    }
    TOpenDevice(const TOpenDevice&) = delete;
    TOpenDevice& operator=(const TOpenDevice&) = delete;

    std::unique_ptr<RtMidiOut> Out;
    std::shared_ptr<TJackWatch> Watch; // JACK devices only
    TMidiOutCallback Callback = nullptr;
    std::uint32_t Instance = 0;
    int Errors = 0; // reported by RtMidi; an error while opening fails the open
};

TRtMidiOutService::TRtMidiOutService() {
    // RtMidi asks JACK not to start a server; this covers every other way into libjack.
    setenv("JACK_NO_START_SERVER", "1", 0);
    FJack = std::make_unique<TJackLibrary>();
    if (FJack->Usable()) {
        // libjack prints every failed connection attempt; a missing server is not an error here.
        FJack->SetErrorFunction(IgnoreJackMessage);
        FJack->SetInfoFunction(IgnoreJackMessage);
    }
}

TRtMidiOutService::~TRtMidiOutService() {
    FOpenDevices.clear();
}

bool TRtMidiOutService::AlsaSequencerReachable() const {
    if (!Compiled(RtMidi::LINUX_ALSA))
        return false;
    // alsa-lib and RtMidi both print when the sequencer cannot be opened; asking first is silent.
    const int fd = open(AlsaSequencerDevice, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

std::shared_ptr<TRtMidiOutService::TJackWatch> TRtMidiOutService::JackWatch() {
    if (FJackWatch && !FJackWatch->ServerGone.load())
        return FJackWatch;
    // Kept while the server runs: JACK clients that come and go at every listing would each
    // disturb the server and every other client with notifications.
    FJackWatch.reset();
    if (!FJack->Usable())
        return nullptr;
    auto watch = std::make_shared<TJackWatch>(*FJack);
    jack_status_t status{};
    watch->Client = FJack->ClientOpen(JackWatchClientName, JackNoStartServer, &status);
    if (!watch->Client)
        return nullptr;
    FJack->OnInfoShutdown(
        watch->Client,
        [](jack_status_t, const char*, void* arg) {
            static_cast<TJackWatch*>(arg)->ServerGone.store(true);
        },
        watch.get());
    FJackWatch = watch;
    return watch;
}

void TRtMidiOutService::ListAlsaPorts(std::vector<TDevice>& devices) const {
    std::vector<std::string> portNames;
    try {
        RtMidiOut probe(RtMidi::LINUX_ALSA, ClientName);
        probe.setErrorCallback(IgnoreRtMidiError);
        const unsigned int count = probe.getPortCount();
        for (unsigned int i = 0; i < count; ++i)
            portNames.push_back(probe.getPortName(i));
    } catch (const RtMidiError&) {
        return; // the sequencer went away while being read: it has no devices now
    }

    std::vector<TAlsaPortName> ports;
    for (const std::string& portName : portNames)
        ports.push_back(SplitAlsaPortName(portName));
    for (std::size_t i = 0; i < ports.size(); ++i) {
        const TAlsaPortName& port = ports[i];
        if (portNames[i].empty() || port.Client == ClientName)
            continue;
        const std::string clientNumber = AlsaClientNumber(port.Address);
        const bool onlyPortOfClient =
            std::count_if(ports.begin(), ports.end(), [&](const TAlsaPortName& other) {
                return AlsaClientNumber(other.Address) == clientNumber;
            }) == 1;
        // "FLUID Synth (1234)" for a client with one port; "UM-ONE MIDI 1" where the port name
        // already carries the client's; "Client:Port" otherwise.
        std::string body;
        if (onlyPortOfClient)
            body = port.Client;
        else if (port.Port.compare(0, port.Client.size(), port.Client) == 0)
            body = port.Port;
        else
            body = port.Client + ":" + port.Port;
        devices.push_back({TMidiSystem::msAlsa, false, portNames[i], FitName(AlsaPrefix, body)});
    }
}

// The ports that RtMidi's JACK output can open, in its order: MIDI ports that take input.
void TRtMidiOutService::ListJackPorts(const TJackWatch& watch,
                                      std::vector<TDevice>& devices) const {
    const char** portNames =
        FJack->GetPorts(watch.Client, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput);
    if (!portNames)
        return;
    for (const char** portName = portNames; *portName; ++portName) {
        const std::string name = *portName;
        if (IsOwnJackClient(name.substr(0, name.find(':'))))
            continue;
        devices.push_back({TMidiSystem::msJack, false, name, FitName(JackPrefix, name)});
    }
    FJack->Free(portNames);
}

void TRtMidiOutService::ReadDevices() {
    const bool alsa = AlsaSequencerReachable();
    const std::shared_ptr<TJackWatch> jack = JackWatch();
    std::vector<TDevice> devices;
    if (alsa)
        devices.push_back({TMidiSystem::msAlsa, true, {}, AlsaOwnName});
    if (jack)
        devices.push_back({TMidiSystem::msJack, true, {}, JackOwnName});
    if (alsa)
        ListAlsaPorts(devices);
    if (jack)
        ListJackPorts(*jack, devices);

    std::vector<std::string> names;
    for (const TDevice& device : devices)
        names.push_back(device.Name);
    MakeDistinct(names);
    for (std::size_t i = 0; i < devices.size(); ++i)
        devices[i].Name = names[i];

    FDevices = std::move(devices);
    FDevicesRead = true;
}

int TRtMidiOutService::DeviceCount() {
    ReadDevices();
    return static_cast<int>(FDevices.size());
}

int TRtMidiOutService::DeviceName(int deviceId, char (&name)[MidiDeviceNameLength]) {
    if (!FDevicesRead)
        ReadDevices();
    if (deviceId < 0 || deviceId >= static_cast<int>(FDevices.size()))
        return MidiOutBadDeviceId;
    const std::string& text = FDevices[deviceId].Name;
    std::memset(name, 0, sizeof name);
    std::memcpy(name, text.data(), std::min(text.size(), sizeof name));
    return MidiOutNoError;
}

int TRtMidiOutService::Open(TMidiOutHandle& handle, int deviceId, TMidiOutCallback callback,
                            std::uint32_t instance) {
    handle = 0;
    if (!FDevicesRead)
        ReadDevices();
    if (deviceId < 0 || deviceId >= static_cast<int>(FDevices.size()))
        return MidiOutBadDeviceId;
    const TDevice& device = FDevices[deviceId];

    auto open = std::make_unique<TOpenDevice>();
    open->Callback = callback;
    open->Instance = instance;
    RtMidi::Api api = RtMidi::LINUX_ALSA;
    if (device.System == TMidiSystem::msJack) {
        // Also the check that a server is still there: without one, RtMidi would print.
        open->Watch = JackWatch();
        if (!open->Watch)
            return MidiOutBadDeviceId;
        api = RtMidi::UNIX_JACK;
    } else if (!AlsaSequencerReachable()) {
        return MidiOutBadDeviceId;
    }

    try {
        open->Out = std::make_unique<RtMidiOut>(api, ClientName);
        open->Out->setErrorCallback(
            [](RtMidiError::Type type, const std::string&, void* data) {
                if (type != RtMidiError::DEBUG_WARNING)
                    ++static_cast<TOpenDevice*>(data)->Errors;
            },
            open.get());
        if (device.Own) {
            open->Out->openVirtualPort(OwnPortName);
        } else {
            // The id names the port it had when the list was read; if that port has gone,
            // the open fails rather than reach whatever took its place in the list.
            const int index = FindPort(*open->Out, device.PortName);
            if (index < 0)
                return MidiOutBadDeviceId;
            open->Out->openPort(static_cast<unsigned int>(index), OwnPortName);
            // RtMidi looks the index up again; a port list that changed in between is a failure.
            if (!open->Out->isPortOpen() ||
                open->Out->getPortName(static_cast<unsigned int>(index)) != device.PortName)
                return MidiOutBadDeviceId;
            // JACK takes a new connection into its graph at the start of a cycle; until then
            // messages would reach nobody.
            if (open->Watch)
                open->Watch->WaitForCompleteCycle();
        }
    } catch (const RtMidiError&) {
        return MidiOutError;
    }
    if (open->Errors != 0)
        return MidiOutError;

    handle = reinterpret_cast<TMidiOutHandle>(open.get());
    FOpenDevices.push_back(std::move(open));
    if (callback)
        callback(handle, MomOpen, instance, 0, 0);
    return MidiOutNoError;
}

TRtMidiOutService::TOpenDevice* TRtMidiOutService::FindOpen(TMidiOutHandle handle) const {
    for (const auto& open : FOpenDevices) {
        if (reinterpret_cast<TMidiOutHandle>(open.get()) == handle)
            return open.get();
    }
    return nullptr;
}

int TRtMidiOutService::SendShortMessage(TMidiOutHandle handle, std::uint32_t message) {
    TOpenDevice* open = FindOpen(handle);
    if (!open)
        return MidiOutInvalidHandle;
    if (open->Watch && open->Watch->ServerGone.load(std::memory_order_relaxed))
        return MidiOutError;
    const unsigned char bytes[3] = {ShortMessageByte(message, 0), ShortMessageByte(message, 1),
                                    ShortMessageByte(message, 2)};
    // Channel messages only: the port sends nothing else, and a data byte without its status
    // (running status) would be misread by the receiver.
    const std::size_t size = ChannelMessageSize(bytes[0]);
    if (size == 0)
        return MidiOutError;
    try {
        open->Out->sendMessage(bytes, size);
    } catch (const RtMidiError&) {
        return MidiOutError;
    }
    return MidiOutNoError;
}

int TRtMidiOutService::Reset(TMidiOutHandle handle) {
    // The port has already sent its note offs and controller resets; nothing is left to silence.
    return FindOpen(handle) ? MidiOutNoError : MidiOutInvalidHandle;
}

int TRtMidiOutService::Close(TMidiOutHandle handle) {
    const auto it = std::find_if(FOpenDevices.begin(), FOpenDevices.end(), [&](const auto& open) {
        return reinterpret_cast<TMidiOutHandle>(open.get()) == handle;
    });
    if (it == FOpenDevices.end())
        return MidiOutInvalidHandle;
    std::unique_ptr<TOpenDevice> open = std::move(*it);
    FOpenDevices.erase(it);
    const TMidiOutCallback callback = open->Callback;
    const std::uint32_t instance = open->Instance;
    // What was sent last goes out before the port disappears.
    if (open->Watch)
        open->Watch->WaitForCompleteCycle();
    open.reset();
    if (callback)
        callback(handle, MomClose, instance, 0, 0);
    return MidiOutNoError;
}

int TRtMidiOutService::UnprepareHeader(TMidiOutHandle, TMidiOutHeader*, std::uint32_t) {
    return MidiOutNoError;
}
