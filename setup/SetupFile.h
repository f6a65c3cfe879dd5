#pragma once

#include "setup/SetupFormat.h"

#include <string>
#include <string_view>

constexpr std::string_view SetupFileSuffix = ".halumo";

// Reads and writes a set-up file. path is the file's name as the system's bytes (any name that
// exists opens, UTF-8 or not). Only a regular file is read, opened so that a FIFO or a device
// cannot block. The file is written whole or not at all: on any failure the old one stays as it
// was. Throws ESetupFile, whose message names the file and the reason.
TSetup LoadSetupFile(const std::string& path);
void SaveSetupFile(const std::string& path, const TSetup& setup);
