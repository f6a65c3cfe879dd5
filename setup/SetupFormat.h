#pragma once

#include "setup/Setup.h"

#include <stdexcept>
#include <string>
#include <string_view>

// A set-up file that cannot be read or written; the message names the problem (and the file,
// once it is known).
class ESetupFile : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A part of a line in double quotes, for error messages ("line 3: \"Foo\" is neither ..."): at
// most 40 characters, enough to recognise the line and short enough for the box, with "..." after
// a cut; a control character shows as "?".
std::string Quoted(std::string_view text);

// The text of a set-up file: INI, one [section] per group, key=value lines.
std::string FormatSetup(const TSetup& setup);

// Reads the text of a set-up file. Unknown sections and keys are skipped; a key that is not there
// keeps the value of TSetup(). Throws ESetupFile ("line 4: [X] Channel must be ...") when the
// text is not a set-up or holds a value that is out of range.
TSetup ParseSetup(std::string_view text);
