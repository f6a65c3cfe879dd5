#pragma once

#include <string>
#include <vector>

// A patchbay of a test's own, as qjackctl or qpwgraph would be: a JACK client that connects and
// lists ports for as long as the object lives, on the server that JACK_DEFAULT_SERVER names.
class TJackPatchbay {
public:
    TJackPatchbay();
    ~TJackPatchbay();
    TJackPatchbay(const TJackPatchbay&) = delete;
    TJackPatchbay& operator=(const TJackPatchbay&) = delete;

    bool Connect(const std::string& source, const std::string& destination);
    bool Disconnect(const std::string& source, const std::string& destination);
    // The full names of the ports whose names match the regular expression, in JACK's order.
    std::vector<std::string> Ports(const std::string& pattern);

private:
    struct TClient;
    TClient* FClient; // jack_client_t, or nullptr without a server
};
