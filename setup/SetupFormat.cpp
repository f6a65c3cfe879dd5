/*
 * Turns a TSetup into INI text and back. FormatSetup writes the sections in a fixed order through
 * FormatAxis and FormatMpe; ParseSetup walks the text line by line, remembers the current section,
 * and hands each key of a known section to a TLineReader, through which the value is checked and
 * stored. The two directions share the section names and key tables, so a key added to one side
 * needs its counterpart on the other to survive saving and loading. Parsing starts from a default
 * TSetup, which is what lets the writer leave out MPE settings that equal their defaults. Faults
 * on the reading side end in ESetupFile, and no partly filled set-up is returned.
 */
#include "setup/SetupFormat.h"

#include "base/MidiMessages.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <set>
#include <span>
#include <type_traits>
#include <vector>

namespace {

constexpr int ChannelCount = 16;
// MIDI sets controller numbers 120 to 127 aside for channel mode messages, so 119 is the highest
// that can be chosen.
constexpr int ControllerMax = 119;

// Strips '\r' as well, so that files with CRLF line ends read the same as those with LF. The
// result is a view into s and may be empty.
std::string_view Trim(std::string_view s) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v'; };
    while (!s.empty() && space(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && space(s.back()))
        s.remove_suffix(1);
    return s;
}

// Folds only the ASCII letters, independent of the locale; other bytes must match exactly. Texts
// of different lengths are never equal, since std::equal gets both ends.
bool SameText(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

// Takes the number of continuation bytes from the high bits of each lead byte, then checks that
// this many bytes of the form 10xxxxxx follow. A zero byte is refused too.
bool ValidUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const int extra = c < 0x80         ? 0
                          : (c >> 5) == 6  ? 1
                          : (c >> 4) == 14 ? 2
                          : (c >> 3) == 30 ? 3
                                           : -1;
        // The added 1 keeps a single-byte character at the very end valid. For longer ones the
        // last continuation byte must lie inside s: a lead byte 0xC3 at index 4 of a 5-byte text
        // gives 4 + 1 >= 5 and is refused.
        if (extra < 0 || c == 0 || i + extra >= s.size() + (extra == 0 ? 1 : 0))
            return false;
        for (int k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2)
                return false;
        i += 1 + extra;
    }
    return true;
}

// A text value: as it stands, or in double quotes with \" \\ \n \r escapes when it has spaces
// at its ends, starts with a quote or holds a control character.
std::string QuoteIfNeeded(std::string_view text) {
    // ParseSetup trims each value and Text() takes a leading quote for the start of a quoted text,
    // so texts with these features would come back changed if written bare. Quotes and backslashes
    // further inside a plain text need no escape, because Text() returns an unquoted value
    // untouched.
    const bool plain = Trim(text) == text && (text.empty() || text.front() != '"') &&
                       std::none_of(text.begin(), text.end(),
                                    [](char c) { return static_cast<unsigned char>(c) < 0x20; });
    if (plain)
        return std::string(text);
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        // A raw newline would end the line in the file, hence the escape. Other control
        // characters, such as a tab, stand as they are between the quotes.
        out += c == '\n' ? std::string("\\n") : c == '\r' ? std::string("\\r") : std::string(1, c);
    }
    return out + '"';
}

// Reads the values of one line; a fault throws with the line's number.
class TLineReader {
public:
    // Keeps views, not copies: the parsed text and the section name must outlive the reader.
    // ParseSetup makes a new one for each line.
    TLineReader(int line, std::string_view section, std::string_view key, std::string_view value)
        : FLine(line), FSection(section), FKey(key), FValue(value) {}

    bool Bool() const {
        if (SameText(FValue, "true"))
            return true;
        if (SameText(FValue, "false"))
            return false;
        Fail("must be true or false");
    }

    // Both bounds are inclusive. std::from_chars takes no leading '+', so one is skipped first. It
    // must consume the whole value, which refuses "12a", and a number too large for int comes back
    // as an error in ec instead of wrapping.
    int Int(int low, int high) const {
        int v = 0;
        const char* end = FValue.data() + FValue.size();
        const char* begin = FValue.data() + (!FValue.empty() && FValue.front() == '+');
        const auto [ptr, ec] = std::from_chars(begin, end, v);
        if (FValue.empty() || ec != std::errc() || ptr != end || v < low || v > high)
            Fail("must be a whole number from " + std::to_string(low) + " to " +
                 std::to_string(high));
        return v;
    }

    // The position in ScaleKeys is the enum's value, so the keys must stay in the order of TScale;
    // FormatAxis relies on the same order.
    TScale Scale() const {
        for (int i = 0; i < ScaleCount; ++i)
            if (SameText(FValue, ScaleKeys[i]))
                return static_cast<TScale>(i);
        std::string names;
        for (std::string_view name : ScaleKeys)
            names += (names.empty() ? "" : ", ") + std::string(name);
        Fail("must be one of " + names);
    }

    // Undoes QuoteIfNeeded. After a backslash, n and r become the control characters and any other
    // character stands for itself, which covers \" and \\.
    std::string Text() const {
        if (FValue.empty() || FValue.front() != '"')
            return std::string(FValue);
        std::string out;
        std::size_t i = 1;
        for (; i < FValue.size() && FValue[i] != '"'; ++i) {
            if (FValue[i] == '\\' && i + 1 < FValue.size()) {
                ++i;
                out += FValue[i] == 'n' ? '\n' : FValue[i] == 'r' ? '\r' : FValue[i];
            } else {
                out += FValue[i];
            }
        }
        // The loop must have stopped on a quote that is the last character. For "a"b it stops at
        // index 2 while the last index is 3; without a closing quote i equals the size. Both fail,
        // as does a lone quote, where i is 1 and the last index 0.
        if (i != FValue.size() - 1)
            Fail("has a quoted text that does not end with its closing quote");
        return out;
    }

    // The index of the value among keys (texts, any case, or whole numbers).
    template <typename T, std::size_t N> int OneOf(const std::array<T, N>& keys) const {
        // Template deduction does not convert an array to a span, so this overload and the next
        // pass theirs on explicitly.
        return OneOf(std::span<const T>(keys));
    }
    template <typename T, std::size_t N> int OneOf(const T (&keys)[N]) const {
        return OneOf(std::span<const T>(keys));
    }
    // Numbers are compared as decimal text, so "010" does not match 10. The names gathered on the
    // way are complete when the loop ends without a match, ready for the message.
    template <typename T> int OneOf(std::span<const T> keys) const {
        std::string names;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            std::string name;
            if constexpr (std::is_same_v<T, int>)
                name = std::to_string(keys[i]);
            else
                name = std::string(keys[i]);
            if (SameText(FValue, name))
                return static_cast<int>(i);
            names += (names.empty() ? "" : ", ") + name;
        }
        Fail("must be one of " + names);
    }

    // A whole number from low to high, or the word `word`, read as 0.
    int IntOr(std::string_view word, int low, int high) const {
        if (SameText(FValue, word))
            return 0;
        int v = 0;
        const char* end = FValue.data() + FValue.size();
        const auto [ptr, ec] = std::from_chars(FValue.data(), end, v);
        if (FValue.empty() || ec != std::errc() || ptr != end || v < low || v > high)
            Fail("must be " + std::string(word) + " or a whole number from " + std::to_string(low) +
                 " to " + std::to_string(high));
        return v;
    }

    [[noreturn]] void Fail(const std::string& problem) const {
        throw ESetupFile("line " + std::to_string(FLine) + ": [" + std::string(FSection) + "] " +
                         std::string(FKey) + " " + problem + ", not " + Quoted(FValue));
    }

private:
    int FLine;
    std::string_view FSection, FKey, FValue;
};

// The values index SectionNames, so both must keep the same order. sOther comes last: it marks an
// unknown section and is also the number of known ones.
enum TSection { sOutput, sPad, sX, sY, sZ, sMpe, sOther };
constexpr std::string_view SectionNames[] = {"Output", "Pad", "X", "Y", "Z", "MPE"};

// Sets one key of an axis section; false for a key that the section does not have.
bool ReadAxisKey(const TLineReader& r, std::string_view key, bool z, TAxisSetup& axis,
                 bool& zVelocity) {
    // The order of the tests matters: keys above the bare z test belong to every axis, those below
    // it to X and Y only. A Note key under [Z] therefore counts as unknown and is skipped.
    // zVelocity changes only when z is true.
    TAxisTuning& t = axis.Tuning;
    // The file counts channels from 1, TAxisSetup from 0: Channel=10 is stored as 9, and
    // FormatAxis adds the 1 again.
    if (SameText(key, "Channel"))
        axis.Channel = r.Int(1, ChannelCount) - 1;
    else if (SameText(key, "PitchWheel"))
        axis.PitchWheel = r.Bool();
    else if (SameText(key, "ControlChange"))
        axis.ControlChange = r.Bool();
    else if (SameText(key, "Controller"))
        axis.Controller = r.Int(0, ControllerMax);
    else if (SameText(key, "Invert"))
        t.Invert = r.Bool();
    else if (z && SameText(key, "Velocity"))
        zVelocity = r.Bool();
    else if (z)
        return false;
    else if (SameText(key, "Note"))
        axis.Note = r.Bool();
    else if (SameText(key, "Center"))
        axis.Center = r.Bool();
    else if (SameText(key, "LowestNote"))
        t.LowestNote = r.Int(LowestNoteMin, LowestNoteMax);
    else if (SameText(key, "Span"))
        t.Span = r.Int(SpanMin, SpanMax);
    else if (SameText(key, "Scale"))
        t.Scale = r.Scale();
    else if (SameText(key, "Root"))
        t.Root = r.Int(RootMin, RootMax);
    else if (SameText(key, "PitchFollowsPad"))
        t.PitchFollowsPad = r.Bool();
    else if (SameText(key, "BendRange"))
        t.BendRange = r.Int(BendRangeMin, BendRangeMax);
    else
        return false;
    return true;
}

const char* BoolText(bool b) {
    return b ? "true" : "false";
}

// Index 0 stands for false and 1 for true: FormatMpe indexes these two tables with the bool
// itself, and ReadMpeKey compares the index found with 1.
constexpr std::string_view ZoneKeys[] = {"lower", "upper"};
constexpr std::string_view TimbreKeys[] = {"absolute", "relative"};
constexpr std::string_view PressureVelocity = "pressure";

// Sets one key of the [MPE] section; false for a key that the section does not have.
bool ReadMpeKey(const TLineReader& r, std::string_view key, TMpeSettings& mpe) {
    // Enum settings are cast from the position in their key table, so these tables must follow the
    // order of their enums. Glide differs: the position is turned back into the listed time, since
    // the setting holds the time itself.
    if (SameText(key, "Enabled"))
        mpe.Enabled = r.Bool();
    else if (SameText(key, "Zone"))
        mpe.UpperZone = r.OneOf(ZoneKeys) == 1;
    else if (SameText(key, "Members"))
        mpe.Members = r.Int(MpeMembersMin, MpeMembersMax);
    else if (SameText(key, "BendRange"))
        mpe.BendRange = r.Int(MpeBendRangeMin, MpeBendRangeMax);
    else if (SameText(key, "Pitch"))
        mpe.Pitch = static_cast<TMpePitchModel>(r.OneOf(MpePitchModelKeys));
    else if (SameText(key, "Glide"))
        mpe.Glide = MpeGlideTimes[static_cast<std::size_t>(r.OneOf(MpeGlideTimes))];
    else if (SameText(key, "Timbre"))
        mpe.TimbreRelative = r.OneOf(TimbreKeys) == 1;
    else if (SameText(key, "Velocity"))
        mpe.Velocity = r.IntOr(PressureVelocity, 1, MidiDataMax);
    else if (SameText(key, "Rows"))
        mpe.Rows = r.Int(MpeRowsMin, MpeRowsMax);
    else if (SameText(key, "RowOffset"))
        mpe.RowOffset = r.Int(MpeRowOffsetMin, MpeRowOffsetMax);
    else if (SameText(key, "PressureCurve"))
        mpe.PressureCurve = static_cast<TMpeCurve>(r.OneOf(MpeCurveKeys));
    else if (SameText(key, "VelocityCurve"))
        mpe.VelocityCurve = static_cast<TMpeCurve>(r.OneOf(MpeCurveKeys));
    else if (SameText(key, "VelocityMin"))
        mpe.VelocityMin = r.Int(1, MidiDataMax);
    else if (SameText(key, "LiftVelocity"))
        mpe.LiftVelocity = r.Bool();
    else if (SameText(key, "Vibrato"))
        mpe.Vibrato = r.Bool();
    else
        return false;
    return true;
}

// The first keys are written whenever the section is. Each append up to Velocity starts with the
// newline that ends the line before; Velocity closes its own line, so that the optional lines
// after it can each end with one.
void FormatMpe(std::string& out, const TMpeSettings& mpe) {
    out.append("\n[MPE]\nEnabled=").append(BoolText(mpe.Enabled));
    out.append("\nZone=").append(ZoneKeys[mpe.UpperZone]);
    out.append("\nMembers=").append(std::to_string(mpe.Members));
    out.append("\nBendRange=").append(std::to_string(mpe.BendRange));
    out.append("\nPitch=").append(MpePitchModelKeys[static_cast<int>(mpe.Pitch)]);
    out.append("\nGlide=").append(std::to_string(mpe.Glide));
    out.append("\nTimbre=").append(TimbreKeys[mpe.TimbreRelative]);
    // A velocity of 0 means that pressure is used and is written as that word, which IntOr reads
    // back as 0.
    out.append("\nVelocity=")
        .append(mpe.Velocity > 0 ? std::to_string(mpe.Velocity) : std::string(PressureVelocity))
        .append("\n");
    // The rows and the curves only where they differ from their defaults: a set-up without
    // them reads and writes as before they existed.
    const TMpeSettings defaults;
    const auto line = [&out](std::string_view key, std::string_view value) {
        out.append(key).append("=").append(value).append("\n");
    };
    // The two go together: if either differs from its default, both are written.
    if (mpe.Rows != defaults.Rows || mpe.RowOffset != defaults.RowOffset) {
        line("Rows", std::to_string(mpe.Rows));
        line("RowOffset", std::to_string(mpe.RowOffset));
    }
    if (mpe.PressureCurve != defaults.PressureCurve)
        line("PressureCurve", MpeCurveKeys[static_cast<int>(mpe.PressureCurve)]);
    if (mpe.VelocityCurve != defaults.VelocityCurve)
        line("VelocityCurve", MpeCurveKeys[static_cast<int>(mpe.VelocityCurve)]);
    if (mpe.VelocityMin != defaults.VelocityMin)
        line("VelocityMin", std::to_string(mpe.VelocityMin));
    if (mpe.LiftVelocity != defaults.LiftVelocity)
        line("LiftVelocity", BoolText(mpe.LiftVelocity));
    if (mpe.Vibrato != defaults.Vibrato)
        line("Vibrato", BoolText(mpe.Vibrato));
}

// A non-null zVelocity marks the Z axis. Z gets Velocity in place of Note, and of its tuning only
// Invert is written, matching the keys that ReadAxisKey accepts for it.
void FormatAxis(std::string& out, std::string_view name, const TAxisSetup& a,
                const bool* zVelocity) {
    const auto line = [&out](std::string_view key, const std::string& value) {
        out.append(key).append("=").append(value).append("\n");
    };
    out.append("\n[").append(name).append("]\n");
    line("Channel", std::to_string(a.Channel + 1));
    if (zVelocity)
        line("Velocity", BoolText(*zVelocity));
    else
        line("Note", BoolText(a.Note));
    line("PitchWheel", BoolText(a.PitchWheel));
    line("ControlChange", BoolText(a.ControlChange));
    if (!zVelocity)
        line("Center", BoolText(a.Center));
    line("Controller", std::to_string(a.Controller));
    const TAxisTuning& t = a.Tuning;
    if (!zVelocity) {
        line("LowestNote", std::to_string(t.LowestNote));
        line("Span", std::to_string(t.Span));
        line("Scale", std::string(ScaleKeys[static_cast<int>(t.Scale)]));
        line("Root", std::to_string(t.Root));
        line("PitchFollowsPad", BoolText(t.PitchFollowsPad));
        line("BendRange", std::to_string(t.BendRange));
    }
    line("Invert", BoolText(t.Invert));
}

} // namespace

// Counts characters, not bytes, by skipping UTF-8 continuation bytes, so a cut never splits a
// character. A text of exactly 40 characters is shown whole; the start of a 41st brings the cut.
std::string Quoted(std::string_view text) {
    constexpr std::size_t MaxChars = 40;
    std::string out = "\"";
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const bool continuation = (c >> 6) == 2;
        if (!continuation && chars++ == MaxChars)
            return out + "...\"";
        out += c < 0x20 || c == 0x7F ? '?' : text[i];
    }
    return out + '"';
}

std::string FormatSetup(const TSetup& s) {
    std::string out = "; Halumo set-up\n";
    out +=
        "\n[Output]\nDevice=" + QuoteIfNeeded(s.Device) + "\nEnabled=" + BoolText(s.Enabled) + "\n";
    out += "\n[Pad]\nTouchpad=" + std::string(BoolText(s.Touchpad)) +
           "\nRelative=" + BoolText(s.Relative) + "\n";
    FormatAxis(out, "X", s.X, nullptr);
    FormatAxis(out, "Y", s.Y, nullptr);
    FormatAxis(out, "Z", s.Z, &s.ZVelocity);
    // Written only once it differs from the defaults: a set-up that never used it reads as before.
    if (s.Mpe != TMpeSettings())
        FormatMpe(out, s.Mpe);
    return out;
}

TSetup ParseSetup(std::string_view text) {
    // Checked before anything else, so that a binary file gets one clear message instead of a
    // complaint about some line in it.
    if (text.find('\0') != std::string_view::npos || !ValidUtf8(text))
        throw ESetupFile("not a set-up: it is not a text file");
    // A UTF-8 byte order mark would otherwise hide the '[' or ';' at the start of the first line.
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    TSetup setup;
    TSection section = sOther;
    bool inSection = false, knownSection = false;
    // Kept for the whole text, not per section block: a section may be opened again further down,
    // but a key repeated there is still found.
    std::set<std::string> seen; // "section/key" in lower case
    int lineNumber = 0;
    // An empty text still takes one pass, as an empty line, and then fails for want of a known
    // section.
    while (!text.empty() || lineNumber == 0) {
        // Without a further newline, find gives npos and the line runs to the end of the text. The
        // prefix to remove is capped for the same reason: there is no newline to skip.
        const std::size_t end = std::min(text.find('\n'), text.size());
        const std::string_view line = Trim(text.substr(0, end));
        text.remove_prefix(std::min(end + 1, text.size()));
        ++lineNumber;
        const std::string where = "line " + std::to_string(lineNumber) + ": ";
        // Comments are recognised only at the start of a line; a ';' after a value is part of that
        // value.
        if (line.empty() || line.front() == ';' || line.front() == '#')
            continue;
        if (line.front() == '[') {
            // A lone "[" fails here too, so the name below is cut from a line of at least two
            // characters.
            if (line.back() != ']')
                throw ESetupFile(where + "the section name " + Quoted(line) +
                                 " lacks its closing ]");
            const std::string_view name = Trim(line.substr(1, line.size() - 2));
            section = sOther;
            for (int i = 0; i < sOther; ++i)
                if (SameText(name, SectionNames[i]))
                    section = static_cast<TSection>(i);
            inSection = true;
            // One known header is enough to accept the text, even with no keys under it.
            knownSection = knownSection || section != sOther;
            continue;
        }
        // The first '=' divides the line, so a device name may contain further ones.
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos || Trim(line.substr(0, equals)).empty())
            throw ESetupFile(where + Quoted(line) + " is neither a [Section] nor a Key=Value line");
        if (!inSection)
            throw ESetupFile(where + Quoted(line) + " stands before the first [Section]");
        // Comes after the checks above, so even in an unknown section a line must have the
        // Key=Value form; its value is not looked at.
        if (section == sOther)
            continue;
        const std::string_view key = Trim(line.substr(0, equals));
        const std::string_view value = Trim(line.substr(equals + 1));
        const std::string_view sectionName = SectionNames[section];
        // In lower case because keys match in any case: "Channel" and "CHANNEL" under [X] both
        // give "x/channel".
        std::string id = std::string(sectionName) + "/" + std::string(key);
        std::transform(id.begin(), id.end(), id.begin(),
                       [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
        const TLineReader r(lineNumber, sectionName, key, value);
        bool known = true;
        switch (section) {
        case sOutput:
            if (SameText(key, "Device"))
                setup.Device = r.Text();
            else if (SameText(key, "Enabled"))
                setup.Enabled = r.Bool();
            else
                known = false;
            break;
        case sPad:
            if (SameText(key, "Touchpad"))
                setup.Touchpad = r.Bool();
            else if (SameText(key, "Relative"))
                setup.Relative = r.Bool();
            else
                known = false;
            break;
        case sX:
            known = ReadAxisKey(r, key, false, setup.X, setup.ZVelocity);
            break;
        case sY:
            known = ReadAxisKey(r, key, false, setup.Y, setup.ZVelocity);
            break;
        case sZ:
            known = ReadAxisKey(r, key, true, setup.Z, setup.ZVelocity);
            break;
        case sMpe:
            known = ReadMpeKey(r, key, setup.Mpe);
            break;
        case sOther:
            break;
        }
        // insert reports false for an id that is already there. By now the second value has been
        // read and stored, but the throw discards the whole set-up. Repeated unknown keys pass,
        // like other unknown keys.
        if (known && !seen.insert(id).second)
            throw ESetupFile(where + "[" + std::string(sectionName) + "] " + std::string(key) +
                             " is given twice");
    }
    if (!knownSection)
        throw ESetupFile(
            "not a set-up: it has none of the sections [Output], [Pad], [X], [Y], [Z]");
    return setup;
}
