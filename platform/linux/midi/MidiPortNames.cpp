/*
 * Cuts, joins and splits port names as plain text, with no state kept between calls. Full names
 * from JACK or ALSA are filtered of Halumo's own clients, reduced to a body and passed to FitName,
 * which relies on the two UTF-8 cutters. The full name travels beside the shortened one, since
 * shortening cannot be undone.
 */
#include "platform/linux/midi/MidiPortNames.h"

#include "ports/MidiOutService.h"

#include <algorithm>

namespace {

bool IsUtf8Continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

} // namespace

std::string Utf8Head(const std::string& text, std::size_t maxBytes) {
    if (text.size() <= maxBytes)
        return text;
    // text[length] is the first byte left out; if it continues a character, the cut backs up to
    // that character's start. "aé" (3 bytes) cut to 2 gives "a".
    std::size_t length = maxBytes;
    while (length > 0 && IsUtf8Continuation(text[length]))
        --length;
    return text.substr(0, length);
}

std::string Utf8Tail(const std::string& text, std::size_t maxBytes) {
    if (text.size() <= maxBytes)
        return text;
    std::size_t start = text.size() - maxBytes;
    while (start < text.size() && IsUtf8Continuation(text[start]))
        ++start;
    return text.substr(start);
}

std::string FitName(const std::string& prefix, const std::string& body) {
    // Unsigned: prefix must be shorter than the field, or this wraps.
    const std::size_t budget = MidiDeviceNameLength - prefix.size();
    if (body.size() <= budget)
        return prefix + body;
    // One byte is kept for "~". With a budget of 20 the head gets up to 9 bytes and the tail 10,
    // plus what the head gave up at a character boundary.
    const std::string head = Utf8Head(body, (budget - 1) / 2);
    const std::string tail = Utf8Tail(body, budget - 1 - head.size());
    return prefix + head + "~" + tail;
}

std::string DistinctName(const std::string& name, const std::vector<std::string>& taken) {
    if (std::find(taken.begin(), taken.end(), name) == taken.end())
        return name;
    for (int n = 2;; ++n) {
        const std::string suffix = " #" + std::to_string(n);
        // The name is cut, not the suffix, so the number survives in a full field.
        const std::string candidate = Utf8Head(name, MidiDeviceNameLength - suffix.size()) + suffix;
        if (std::find(taken.begin(), taken.end(), candidate) == taken.end())
            return candidate;
    }
}

bool IsOwnJackClient(const std::string& client) {
    const std::string own = MidiClientName;
    if (client == own)
        return true;
    // Needs at least one character after the dash: all_of below would accept the empty rest of
    // "Halumo-".
    if (client.size() <= own.size() + 1 || client.compare(0, own.size() + 1, own + "-") != 0)
        return false;
    return std::all_of(client.begin() + own.size() + 1, client.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

std::string DevicePortNameOf(int laneIndex) {
    return laneIndex == 1 ? DevicePortName
                          : std::string(DevicePortName) + "-" + std::to_string(laneIndex);
}

TAlsaPortName SplitAlsaPortName(const std::string& fullName) {
    TAlsaPortName result;
    // The last space, as names may hold spaces: "Midi Through:Midi Through Port-0 14:0" gives the
    // address "14:0".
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

std::vector<TFoundPort> JackDeviceLines(const std::vector<std::string>& portNames) {
    std::vector<TFoundPort> lines;
    for (const std::string& name : portNames) {
        if (IsOwnJackClient(name.substr(0, name.find(':'))))
            continue;
        lines.push_back({name, FitName(JackPrefix, name)});
    }
    return lines;
}

std::vector<TFoundPort> AlsaDeviceLines(const std::vector<std::string>& portNames) {
    std::vector<TAlsaPortName> ports;
    // Unnamed ports are kept here so that both vectors share an index.
    for (const std::string& portName : portNames)
        ports.push_back(SplitAlsaPortName(portName));
    std::vector<TFoundPort> lines;
    for (std::size_t i = 0; i < ports.size(); ++i) {
        const TAlsaPortName& port = ports[i];
        if (portNames[i].empty() || port.Client == MidiClientName)
            continue;
        const std::string clientNumber = AlsaClientNumber(port.Address);
        // Counted by client number, since two clients may bear the same name.
        const bool onlyPortOfClient =
            std::count_if(ports.begin(), ports.end(), [&](const TAlsaPortName& other) {
                return AlsaClientNumber(other.Address) == clientNumber;
            }) == 1;
        std::string body;
        if (onlyPortOfClient)
            body = port.Client;
        else if (port.Port.compare(0, port.Client.size(), port.Client) == 0)
            body = port.Port;
        else
            body = port.Client + ":" + port.Port;
        lines.push_back({portNames[i], FitName(AlsaPrefix, body)});
    }
    return lines;
}
