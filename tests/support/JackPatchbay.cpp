/*
 * Wraps one JACK client that lives as long as the object. The constructor opens it without
 * starting a server, so FClient is null when none runs; Connect and Disconnect then return false
 * and Ports an empty list.
 */
#include "support/JackPatchbay.h"

#include <jack/jack.h>

struct TJackPatchbay::TClient {};

namespace {
jack_client_t* Jack(void* client) {
    return static_cast<jack_client_t*>(client);
}
} // namespace

TJackPatchbay::TJackPatchbay()
    : FClient(reinterpret_cast<TClient*>(
          jack_client_open("halumo-test-patchbay", JackNoStartServer, nullptr))) {}

TJackPatchbay::~TJackPatchbay() {
    if (FClient)
        jack_client_close(Jack(FClient));
}

// Also false when the two ports are already connected: jack_connect reports that as EEXIST, not 0.
bool TJackPatchbay::Connect(const std::string& source, const std::string& destination) {
    return FClient && jack_connect(Jack(FClient), source.c_str(), destination.c_str()) == 0;
}

bool TJackPatchbay::Disconnect(const std::string& source, const std::string& destination) {
    return FClient && jack_disconnect(Jack(FClient), source.c_str(), destination.c_str()) == 0;
}

std::vector<std::string> TJackPatchbay::Ports(const std::string& pattern) {
    std::vector<std::string> result;
    if (!FClient)
        return result;
    // Null when nothing matches. The names are copied before jack_free releases the array.
    if (const char** names = jack_get_ports(Jack(FClient), pattern.c_str(), nullptr, 0)) {
        for (const char** name = names; *name; ++name)
            result.emplace_back(*name);
        jack_free(names);
    }
    return result;
}
