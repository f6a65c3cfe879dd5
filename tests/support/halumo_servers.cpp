// Starts one private server for a shell script, the way the C++ tests and benches start theirs
// (TJackServer, TXvfb), and holds it until told to end:
//
//   halumo_servers jack ROLE   a JACK server "<prefix>-ROLE" on the dummy driver
//   halumo_servers xvfb SIZE   an X server with a screen of SIZE (1024x768x24)
//
// Once the server takes clients, one line goes to standard output: the JACK server's name or
// ":display", and the server's process id (to stall it with SIGSTOP, or kill it). SIGINT, SIGTERM
// or SIGHUP then stop the server (SIGINT first) and end the command; the server's own output
// follows on standard error. Exit status 0 after a stop, 1 when the server did not start or ended
// by itself, 2 for a wrong command line. When the command is killed outright, the server goes with
// it.
#include "support/JackServer.h"
#include "support/Xvfb.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

namespace {

volatile sig_atomic_t StopAsked = 0;

void AskStop(int) {
    StopAsked = 1;
}

// Prints the server's name, waits for a stop signal or the server's end, stops it.
template <typename TServer>
int Hold(TServer& server, const std::string& failure, const std::string& name) {
    if (!failure.empty()) {
        std::cerr << failure << '\n';
        return 1;
    }
    std::cout << name << ' ' << server.Pid() << std::endl;
    while (!StopAsked && server.Running())
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const bool ended = !StopAsked;
    server.Stop();
    std::cerr << server.Output();
    if (ended)
        std::cerr << "the server ended by itself\n";
    return ended ? 1 : 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 || (std::string(argv[1]) != "jack" && std::string(argv[1]) != "xvfb")) {
        std::cerr << "usage: halumo_servers jack ROLE | xvfb SIZE\n";
        return 2;
    }
    struct sigaction action = {};
    action.sa_handler = AskStop;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);

    if (std::string(argv[1]) == "jack") {
        TJackServer server(argv[2]);
        const std::string failure = server.Start();
        return Hold(server, failure, server.Name());
    }
    TXvfb server(argv[2]);
    const std::string failure = server.Start();
    return Hold(server, failure, server.Display());
}
