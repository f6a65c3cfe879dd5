#pragma once

#include <string>
#include <vector>

// What Halumo's command line asks for. It is read before the window or the toolkit exists, so
// that --help and --version answer on a machine without a display.
struct TCommandLine {
    enum TAction { caRun, caHelp, caVersion, caError };
    TAction Action = caRun;
    std::string Message; // caError: one line that names what is wrong
    std::string File;    // caRun: the one argument that is no option (halumo FILE), or empty
};

// The arguments after the program's name.
TCommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// Usage, options, the environment variables read, and where to read more.
std::string HelpText();

// "halumo VERSION", the version of the CMake project.
std::string VersionText();

// Exit statuses of the command line, as other Unix tools use them.
constexpr int ExitUsage = 2;     // an option or argument that Halumo does not know
constexpr int ExitNoDisplay = 1; // no display to open the window on
