// Checks a received MIDI stream against what an MPE sender owes its receiver (TMpeChecker), for
// the scripts that drive the real program: one message a line as hex bytes ("b1 4a 40"); a line
// "-- WHAT" marks an ending (nothing may sound there). The end of the stream is an ending too.
//
//   mpe_check [--upper] [--members N] [--range SEMITONES] < messages
// Prints the faults and exits 1 when there are any; else prints the notes played and the most
// held at once ("12 notes, at most 3 at once, no fault") and exits 0.
#include "fixtures/MpeChecker.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    TMpeZone zone;
    int range = 48;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--upper") == 0)
            zone.Upper = true;
        else if (std::strcmp(argv[i], "--members") == 0 && i + 1 < argc)
            zone.Members = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--range") == 0 && i + 1 < argc)
            range = std::atoi(argv[++i]);
        else {
            std::fprintf(stderr,
                         "usage: mpe_check [--upper] [--members N] [--range R] < messages\n");
            return 2;
        }
    }
    TMpeChecker checker(zone, range);
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.rfind("--", 0) == 0) {
            checker.Ended(line.substr(line.find_first_not_of("- ")));
            continue;
        }
        std::istringstream hex(line);
        std::vector<std::uint8_t> bytes;
        unsigned byte = 0;
        while (hex >> std::hex >> byte)
            bytes.push_back(static_cast<std::uint8_t>(byte));
        checker.FeedBytes(bytes);
    }
    checker.Ended("the end of the stream");
    if (!checker.Faults.empty()) {
        std::fputs(checker.Report().c_str(), stdout);
        return 1;
    }
    std::printf("%d notes, at most %d at once, no fault\n", checker.NotesPlayed(),
                checker.MostHeld());
    return 0;
}
