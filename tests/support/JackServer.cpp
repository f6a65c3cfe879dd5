#include "support/JackServer.h"

#include <QByteArray>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

constexpr int JackTimeoutSeconds = 10;

} // namespace

std::string TJackServer::NameFor(const std::string& role) {
    const char* prefix = std::getenv("HALUMO_JACK_PREFIX");
    return std::string(prefix && *prefix ? prefix : "halumo") + "-" + role;
}

TJackServer::TJackServer(const std::string& role, int period)
    : FName(NameFor(role)), FPeriod(period) {}

void TJackServer::Use() const {
    // Through Qt, which holds its environment lock while it writes: QtTest's watchdog thread reads
    // the environment as a test function starts, and a bare setenv beside that read can crash it.
    qputenv("JACK_DEFAULT_SERVER", QByteArray::fromStdString(FName));
    qputenv("JACK_NO_START_SERVER", "1");
}

std::string TJackServer::Start() {
    // -r before -d: no real-time scheduling, which a CI machine may not allow. Without it a busy
    // machine makes clients late; -S (synchronous) lets a cycle wait for them, up to -t ms,
    // where the default would go on without them and their MIDI would be lost.
    std::string failure = FServer.Start({"jackd", "-n", FName, "-r", "-S", "-t", "2000", "-d",
                                         "dummy", "-r", "48000", "-p", std::to_string(FPeriod)});
    if (!failure.empty())
        return failure;
    // Another process waits for it: this one may not have touched JACK yet.
    TChildProcess wait;
    failure =
        wait.Start({"jack_wait", "-s", FName, "-w", "-t", std::to_string(JackTimeoutSeconds)});
    if (!failure.empty()) {
        Stop();
        return failure;
    }
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(JackTimeoutSeconds + 5);
    while (wait.Running() && FServer.Running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!FServer.Running()) {
        const bool missing = FServer.ExitCode() == 127;
        return missing ? "jackd is needed (Debian package jackd2)"
                       : "jackd ended at start: " + FServer.Output();
    }
    if (wait.Running() || wait.ExitCode() != 0 ||
        wait.Output().find("available") == std::string::npos) {
        const bool missing = !wait.Running() && wait.ExitCode() == 127;
        Stop();
        return missing ? "jack_wait is needed (Debian package jackd2)"
                       : "jackd did not take clients: " + FServer.Output();
    }
    return {};
}
