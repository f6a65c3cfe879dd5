// A JACK MIDI receiver that keeps up with a burst: CLIENT:input takes every message and prints it
// as jack_midi_dump does ("   0: b0 01 40", one a line), with room for 65,536 messages between
// two looks where jack_midi_dump has room for a few hundred. Ends on SIGINT or SIGTERM, leaving
// the server in order. Usage: midi_receive CLIENT (on the server JACK_DEFAULT_SERVER names).

#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

constexpr std::size_t MessageBytes = 3;
constexpr std::size_t Capacity = 65536 * MessageBytes;

jack_port_t* Input = nullptr;
jack_ringbuffer_t* Received = nullptr;
std::atomic<bool> Lost{false};
volatile std::sig_atomic_t Stopping = 0;

int Process(jack_nframes_t frames, void*) {
    void* buffer = jack_port_get_buffer(Input, frames);
    const jack_nframes_t count = jack_midi_get_event_count(buffer);
    for (jack_nframes_t i = 0; i < count; ++i) {
        jack_midi_event_t event;
        if (jack_midi_event_get(&event, buffer, i) != 0 || event.size == 0 ||
            event.size > MessageBytes)
            continue;
        unsigned char message[MessageBytes] = {};
        std::memcpy(message, event.buffer, event.size);
        if (jack_ringbuffer_write_space(Received) < MessageBytes)
            Lost.store(true);
        else
            jack_ringbuffer_write(Received, reinterpret_cast<const char*>(message), MessageBytes);
    }
    return 0;
}

void Print() {
    unsigned char message[MessageBytes];
    while (jack_ringbuffer_read_space(Received) >= MessageBytes) {
        jack_ringbuffer_read(Received, reinterpret_cast<char*>(message), MessageBytes);
        const int size = message[0] >= 0xC0 && message[0] < 0xE0 ? 2 : 3;
        std::printf("   0:");
        for (int b = 0; b < size; ++b)
            std::printf(" %02x", message[b]);
        std::printf("\n");
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: midi_receive CLIENT\n");
        return 2;
    }
    jack_client_t* client = jack_client_open(argv[1], JackNoStartServer, nullptr);
    if (client == nullptr) {
        std::fprintf(stderr, "midi_receive: no JACK server\n");
        return 1;
    }
    Received = jack_ringbuffer_create(Capacity);
    Input = jack_port_register(client, "input", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    std::signal(SIGINT, [](int) { Stopping = 1; });
    std::signal(SIGTERM, [](int) { Stopping = 1; });
    jack_set_process_callback(client, Process, nullptr);
    if (Input == nullptr || jack_activate(client) != 0) {
        std::fprintf(stderr, "midi_receive: no input port\n");
        return 1;
    }
    while (!Stopping) {
        Print();
        usleep(10000);
    }
    jack_deactivate(client);
    Print();
    if (Lost.load())
        std::fprintf(stderr, "midi_receive: messages were lost\n");
    jack_client_close(client);
    jack_ringbuffer_free(Received);
    return 0;
}
