#pragma once

#include "setup/Setup.h"

#include <stdexcept>
#include <string>
#include <string_view>

// A set-up file that cannot be read or written; the message names the file and the problem.
class ESetupFile : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

constexpr std::string_view SetupFileSuffix = ".halumo";

// The text of a set-up file: INI, one [section] per group, key=value lines.
std::string FormatSetup(const TSetup& setup);

// Reads the text of a set-up file. Unknown sections and keys are skipped; a key that is not there
// keeps the value of TSetup(). Throws ESetupFile ("line 4: Channel must be 1 to 16") when the
// text is not a set-up or holds a value that is out of range.
TSetup ParseSetup(std::string_view text);

// Reads and writes a set-up file. The file is written whole or not at all. Throws ESetupFile,
// whose message names the file.
TSetup LoadSetupFile(const std::string& path);
void SaveSetupFile(const std::string& path, const TSetup& setup);
