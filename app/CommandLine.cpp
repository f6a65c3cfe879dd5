/*
 * Turns the program's arguments into one action with its file or message, and supplies the help
 * and version texts. Parsing has no side effects: it prints nothing and opens nothing, so the
 * caller acts on the result.
 */
#include "app/CommandLine.h"

#ifndef HALUMO_VERSION
#error "HALUMO_VERSION is set by CMake from the project's version"
#endif

// Goes from left to right, and the first help, version or error decides. "--help --bad" asks for
// help, while "--bad --help" is an error.
TCommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
    TCommandLine result;
    bool optionsEnd = false;
    for (const std::string& argument : arguments) {
        // Records the error only; each caller must return after it, or later arguments could
        // change the result.
        const auto fail = [&result](const std::string& what) {
            result.Action = TCommandLine::caError;
            result.Message = "halumo: " + what + " (see 'halumo --help')";
        };
        // After "--" options are no longer recognised, so "-- -h" names a file called "-h". A
        // second "--" is itself taken as the file.
        if (!optionsEnd && argument == "--") {
            optionsEnd = true;
        } else if (!optionsEnd && (argument == "-h" || argument == "--help")) {
            result.Action = TCommandLine::caHelp;
            return result;
        } else if (!optionsEnd && argument == "--version") {
            result.Action = TCommandLine::caVersion;
            // A lone "-" is too short to count as an option and is taken as the file.
            return result;
        } else if (!optionsEnd && argument.size() > 1 && argument.front() == '-') {
            fail("unknown option '" + argument + "'");
            return result;
        } else if (result.File.empty() && !argument.empty()) {
            // Only one file is accepted: a second one, or an empty argument, goes to the error
            // below.
            result.File = argument;
        } else {
            fail("unexpected argument '" + argument + "'");
            return result;
        }
    }
    return result;
}

std::string HelpText() {
    return "Usage: halumo [OPTION] [FILE]\n"
           "Turns the touchpad, or the mouse over an on-screen pad, into a MIDI controller.\n"
           "FILE is a set-up (.halumo, saved with Ctrl+S) to open at start.\n"
           "\n"
           "Options:\n"
           "  -h, --help     show this help and exit\n"
           "      --version  show the version and exit\n"
           "\n"
           "Environment:\n"
           "  HALUMO_TOUCHPAD=NAME         the touchpad to take where there are several: its\n"
           "                               node (event7, /dev/input/event7) or part of its name\n"
           "  HALUMO_TOUCHPAD_REPLAY=FILE  play a touchpad recording (libinput record,\n"
           "                               evemu-record) instead of the touchpad\n"
           "  DISPLAY, WAYLAND_DISPLAY     the display the window opens on (X11 is preferred\n"
           "                               where both are set); X11 and Wayland both keep the\n"
           "                               pointer on the pad where the desktop allows it\n"
           "                               (sway: seat * pointer_constraint enable; see the\n"
           "                               manual)\n"
           "  QT_QPA_PLATFORM              the Qt platform plugin, instead of that choice\n"
           "  JACK_DEFAULT_SERVER          the JACK server to use, when not the default one\n"
           "\n"
           "Exit status: 0 when the window was closed, 1 when there is no display, 2 for an\n"
           "unknown option.\n"
           "\n"
           "Read more: man halumo, and the README in /usr/share/doc/halumo or at\n"
           "https://halumo.example.org/\n";
}

std::string VersionText() {
    // HALUMO_VERSION must expand to a string. The line break is included, as in HelpText.
    return std::string("halumo ") + HALUMO_VERSION + "\n";
}
