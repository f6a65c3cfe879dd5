// libFuzzer target: arbitrary bytes as a set-up file. A text is either refused with ESetupFile
// or read into a set-up that is written and read back unchanged.
#include "setup/SetupFormat.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TSetup setup;
    try {
        setup = ParseSetup(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const ESetupFile&) {
        return 0; // refused with a message: the property under test
    }
    if (!(ParseSetup(FormatSetup(setup)) == setup))
        std::abort();
    return 0;
}
