#pragma once

#include "setup/SetupFormat.h"

#include <string>
#include <string_view>

constexpr std::string_view SetupFileSuffix = ".halumo";

// Reads and writes a set-up file. The file is written whole or not at all. Throws ESetupFile,
// whose message names the file.
TSetup LoadSetupFile(const std::string& path);
void SaveSetupFile(const std::string& path, const TSetup& setup);
