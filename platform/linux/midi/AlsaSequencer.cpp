/*
 * Wraps one ALSA sequencer client: it finds the ports of other clients that take MIDI, connects
 * its own ports to them by name and sends them encoded messages. A port travels as one string
 * ending in its address, which is parsed back for connecting; when that address no longer fits,
 * the name without it is searched for. Open has to succeed first, as until then listing,
 * connecting and sending give empty or failing results. Connect returns the name it really
 * reached, and that name is what Reaches and Disconnect need afterwards.
 */
#include "platform/linux/midi/AlsaSequencer.h"

#include <alsa/asoundlib.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

constexpr char SequencerDevice[] = "/dev/snd/seq";
// The longest message encoded: a channel message.
constexpr int EncoderBufferSize = 16;

// Client "Synth" with number 129 and its port 0 "in" give "Synth:in 129:0". Find compares this
// text whole, and ParseAddress and WithoutAddress cut it at the last space, so the format must
// change in all of them together.
std::string PortName(snd_seq_client_info_t* client, snd_seq_port_info_t* port) {
    return std::string(snd_seq_client_info_get_name(client)) + ":" +
           snd_seq_port_info_get_name(port) + " " +
           std::to_string(snd_seq_port_info_get_client(port)) + ":" +
           std::to_string(snd_seq_port_info_get_port(port));
}

// A port that takes MIDI from others: a MIDI device, a synth or a program, writable through a
// connection.
bool TakesMidi(snd_seq_port_info_t* port) {
    const unsigned int type = snd_seq_port_info_get_type(port);
    if ((type & (SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_SYNTH |
                 SND_SEQ_PORT_TYPE_APPLICATION)) == 0)
        return false;
    // Both bits are needed: a port with WRITE alone accepts no subscription from another client,
    // so Connect could not reach it. Of the types above, one is enough.
    constexpr unsigned int wanted = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
    return (snd_seq_port_info_get_capability(port) & wanted) == wanted;
}

// The address that ends a port's name: "... 129:0".
bool ParseAddress(const std::string& name, int& client, int& port) {
    // The last space is taken because names may hold spaces themselves. On false, client may
    // already be overwritten, so neither number is to be used.
    const std::size_t space = name.rfind(' ');
    return space != std::string::npos &&
           std::sscanf(name.c_str() + space + 1, "%d:%d", &client, &port) == 2;
}

} // namespace

TAlsaSequencer::~TAlsaSequencer() {
    Close();
}

bool TAlsaSequencer::Reachable() {
    // Tries the device node without creating a client. The descriptor is closed at once, so true
    // holds only for this moment and Open can still fail.
    const int fd = open(SequencerDevice, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

bool TAlsaSequencer::Open(const char* clientName) {
    if (FSeq != nullptr)
        return true;
    if (snd_seq_open(&FSeq, "default", SND_SEQ_OPEN_OUTPUT, SND_SEQ_NONBLOCK) < 0) {
        FSeq = nullptr;
        return false;
    }
    // Handle and encoder exist together or not at all: Send checks only FSeq before it uses
    // FEncoder.
    if (snd_midi_event_new(EncoderBufferSize, &FEncoder) < 0) {
        FEncoder = nullptr;
        Close();
        return false;
    }
    snd_seq_set_client_name(FSeq, clientName);
    return true;
}

// May be called repeatedly, as the destructor does after an earlier Close. The client's ports and
// connections go with the handle, so port numbers from CreatePort are void afterwards.
void TAlsaSequencer::Close() {
    if (FEncoder != nullptr)
        snd_midi_event_free(FEncoder);
    FEncoder = nullptr;
    if (FSeq != nullptr)
        snd_seq_close(FSeq);
    FSeq = nullptr;
}

std::vector<std::string> TAlsaSequencer::InputPorts() const {
    std::vector<std::string> names;
    if (FSeq == nullptr)
        return names;
    const int own = snd_seq_client_id(FSeq);
    snd_seq_client_info_t* client = nullptr;
    snd_seq_port_info_t* port = nullptr;
    snd_seq_client_info_alloca(&client);
    snd_seq_port_info_alloca(&port);
    // The query moves to the next higher number, so -1 makes it start at client 0; the port number
    // is set back to -1 for each client for the same reason.
    snd_seq_client_info_set_client(client, -1);
    while (snd_seq_query_next_client(FSeq, client) >= 0) {
        const int number = snd_seq_client_info_get_client(client);
        if (number == SND_SEQ_CLIENT_SYSTEM || number == own)
            continue;
        snd_seq_port_info_set_client(port, number);
        snd_seq_port_info_set_port(port, -1);
        while (snd_seq_query_next_port(FSeq, port) >= 0)
            if (TakesMidi(port))
                names.push_back(PortName(client, port));
    }
    return names;
}

int TAlsaSequencer::CreatePort(const char* name) {
    if (FSeq == nullptr)
        return -1;
    // READ with SUBS_READ lets others subscribe to what this port sends; it takes no input.
    const int port =
        snd_seq_create_simple_port(FSeq, name, SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                   SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    return port < 0 ? -1 : port;
}

// "Synth:in 129:0" becomes "Synth:in"; a name without a space comes back whole.
std::string TAlsaSequencer::WithoutAddress(const std::string& name) {
    return name.substr(0, name.rfind(' '));
}

// Callers check FSeq first. client and port count only when this returns true, as a failed search
// can leave the old address in them.
bool TAlsaSequencer::Find(const std::string& name, int& client, int& port,
                          std::string& found) const {
    // The name ends in the address; the port there must still carry the whole name, as a
    // client's number is given to another once it quits.
    if (!ParseAddress(name, client, port))
        return false;
    snd_seq_client_info_t* clientInfo = nullptr;
    snd_seq_port_info_t* portInfo = nullptr;
    snd_seq_client_info_alloca(&clientInfo);
    snd_seq_port_info_alloca(&portInfo);
    if (snd_seq_get_any_client_info(FSeq, client, clientInfo) >= 0 &&
        snd_seq_get_any_port_info(FSeq, client, port, portInfo) >= 0 && TakesMidi(portInfo) &&
        PortName(clientInfo, portInfo) == name) {
        found = name;
        return true;
    }
    // A program that restarted has another number: its port of the same name.
    const std::string bare = WithoutAddress(name);
    // If "Synth:in 129:0" is gone and "Synth:in 131:0" is listed, found is the latter and client
    // becomes 131. Among several ports of the same bare name the first listed wins.
    for (const std::string& other : InputPorts()) {
        if (WithoutAddress(other) == bare) {
            found = other;
            return ParseAddress(other, client, port);
        }
    }
    return false;
}

std::string TAlsaSequencer::Connect(int port, const std::string& target) {
    int client = 0;
    int targetPort = 0;
    std::string found;
    if (FSeq == nullptr || port < 0 || !Find(target, client, targetPort, found))
        return {};
    const int rc = snd_seq_connect_to(FSeq, port, client, targetPort);
    return rc >= 0 || rc == -EBUSY ? found : std::string(); // -EBUSY: connected already
}

// Asks for the subscription itself, not for the port: a new program that was given the old address
// does not count as connected.
bool TAlsaSequencer::Reaches(int port, const std::string& connected) const {
    int client = 0;
    int targetPort = 0;
    if (FSeq == nullptr || port < 0 || !ParseAddress(connected, client, targetPort))
        return false;
    snd_seq_port_subscribe_t* subscription = nullptr;
    snd_seq_port_subscribe_alloca(&subscription);
    snd_seq_addr_t sender{};
    sender.client = static_cast<unsigned char>(snd_seq_client_id(FSeq));
    sender.port = static_cast<unsigned char>(port);
    snd_seq_addr_t dest{};
    dest.client = static_cast<unsigned char>(client);
    dest.port = static_cast<unsigned char>(targetPort);
    snd_seq_port_subscribe_set_sender(subscription, &sender);
    snd_seq_port_subscribe_set_dest(subscription, &dest);
    return snd_seq_get_port_subscription(FSeq, subscription) >= 0;
}

int TAlsaSequencer::Subscribers(int port) const {
    if (FSeq == nullptr || port < 0)
        return 0;
    snd_seq_query_subscribe_t* query = nullptr;
    snd_seq_query_subscribe_alloca(&query);
    snd_seq_addr_t root{};
    root.client = static_cast<unsigned char>(snd_seq_client_id(FSeq));
    root.port = static_cast<unsigned char>(port);
    snd_seq_query_subscribe_set_root(query, &root);
    // READ selects the subscribers that receive from this port.
    snd_seq_query_subscribe_set_type(query, SND_SEQ_QUERY_SUBS_READ);
    snd_seq_query_subscribe_set_index(query, 0);
    // The first connection's entry carries the count; none is there when there are none.
    if (snd_seq_query_port_subscribers(FSeq, query) < 0)
        return 0;
    return snd_seq_query_subscribe_get_num_subs(query);
}

void TAlsaSequencer::Disconnect(int port, const std::string& target) {
    int client = 0;
    int targetPort = 0;
    std::string found;
    // Find may come up with a restarted program's port at another address; that is not the
    // connection meant here, so it is left alone.
    if (FSeq == nullptr || port < 0 || !Find(target, client, targetPort, found) || found != target)
        return;
    snd_seq_disconnect_to(FSeq, port, client, targetPort);
}

bool TAlsaSequencer::Send(int port, const unsigned char* bytes, std::size_t size) {
    if (FSeq == nullptr || port < 0 || size == 0)
        return false;
    snd_seq_event_t event;
    snd_seq_ev_clear(&event);
    // Each message on its own: no running status carried from the one before.
    snd_midi_event_reset_encode(FEncoder);
    // The bytes must form a complete message: 0x90 0x3C 0x64 becomes a note on, while 0x90 0x3C
    // alone leaves the type at NONE and false is returned.
    const long used = snd_midi_event_encode(FEncoder, bytes, static_cast<long>(size), &event);
    if (used <= 0 || event.type == SND_SEQ_EVENT_NONE)
        return false;
    snd_seq_ev_set_source(&event, static_cast<unsigned char>(port));
    // Addressed to whoever is subscribed to the port, and delivered directly, without a queue or a
    // scheduled time.
    snd_seq_ev_set_subs(&event);
    snd_seq_ev_set_direct(&event);
    // Non-blocking: a receiver whose queue is full costs this message, never a wait.
    return snd_seq_event_output_direct(FSeq, &event) >= 0;
}
