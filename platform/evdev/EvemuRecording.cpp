/*
 * Reads an evemu text recording line by line, filling in the device description and passing each
 * event to a sink as soon as it is parsed. ParseLine picks the parser by the letter before the
 * colon, and the parsers share Number and Limited for strict conversion. A problem ends the
 * reading with an ETouchpad that names the source and line. Finish has to follow the last line,
 * since only then is it known that nothing usable came. ReadEvemuRecording does all this for a
 * text in memory, with a sink that stores the events.
 */
#include "platform/evdev/EvemuRecording.h"

#include "platform/evdev/EvdevText.h"
#include "ports/TouchpadDevice.h"

#include <charconv>
#include <limits>
#include <string>

namespace {

// More than the longest line needs, so that surplus words are still counted and can be refused.
constexpr std::size_t MaxTokens = 16;

using TTokens = TWords<MaxTokens>;

// The parser of one text, line by line, into the recording.
class TEvemuParser : public IRecordingLines {
public:
    // The parser keeps a reference to the recording and a view of the source name, so both must
    // outlive it.
    TEvemuParser(TInputRecording& recording, std::string_view source, TRecordedEventSink sink)
        : FRecording(recording), FDevice(recording.Device), FSource(source),
          FSink(std::move(sink)) {}

    void Line(std::string_view line) override {
        // Counted before parsing, so an error names the line being read, starting from 1; blank
        // lines and comments count too.
        ++FLine;
        ParseLine(line);
    }

    void Finish() override {
        if (!FContent) {
            const bool empty = FLine == 0;
            FLine = FLine == 0 ? 1 : FLine;
            Fail(empty ? "the file is empty"
                       : "not an evemu recording: no N:, I:, P:, B:, A: or E: line");
        }
    }

private:
    [[noreturn]] void Fail(const std::string& problem) const {
        throw ETouchpad(std::string(FSource) + ", line " + std::to_string(FLine) + ": " + problem);
    }

    // The whole token must be a number. In base 16 "1a" gives 26, but "0x1a" is refused because
    // the conversion stops at the x; a plus sign is refused as well.
    template <class T> T Number(std::string_view token, int base, const char* what) const {
        T value{};
        const char* end = token.data() + token.size();
        const auto [ptr, error] = std::from_chars(token.data(), end, value, base);
        if (error == std::errc::result_out_of_range)
            Fail(std::string(what) + " out of range: " + QuotedToken(token));
        if (error != std::errc() || ptr != end)
            Fail(std::string("bad ") + what + " " + QuotedToken(token));
        return value;
    }

    // Checks only the upper end, so T must be unsigned; a minus sign already fails in Number.
    template <class T> T Limited(std::string_view token, int base, T maximum, const char* what) {
        const T value = Number<T>(token, base, what);
        if (value > maximum)
            Fail(std::string(what) + " out of range: " + QuotedToken(token));
        return value;
    }

    void ParseLine(std::string_view line) {
        if (const std::string problem = BinaryDataProblem(line); !problem.empty())
            Fail(problem);
        // Leaves before line.front() is read below, which needs a line that is not empty.
        if (TrimBlanks(line).empty())
            return;
        if (line.front() == '#') {
            ParseComment(line);
            return;
        }
        // The letter and colon must be the first two characters; a line indented by a blank is an
        // unknown kind.
        if (line.size() < 2 || line[1] != ':')
            Fail("unknown line kind " + QuotedToken(line.substr(0, 2)) +
                 "; expected N:, I:, P:, B:, A:, E: or #");
        const char kind = line.front();
        std::string_view rest = line.substr(2);
        // Data lines may end in a comment (format 1.2 appends one after a tab); a name may not.
        if (kind != 'N') {
            // For example "E: 1.000000 0003 0035 100 # x" loses "# x" here, which would otherwise
            // count as extra words.
            const std::size_t hash = rest.find('#');
            if (hash != std::string_view::npos)
                rest = rest.substr(0, hash);
        }
        switch (kind) {
        case 'N':
            FDevice.Name = std::string(TrimBlanks(rest));
            break;
        case 'I':
            ParseId(rest);
            break;
        case 'P':
            ParseProperties(rest);
            break;
        case 'B':
            ParseBits(rest);
            break;
        case 'A':
            ParseAbs(rest);
            break;
        case 'E':
            ParseEvent(rest);
            break;
        default:
            Fail("unknown line kind " + QuotedToken(line.substr(0, 2)) +
                 "; expected N:, I:, P:, B:, A:, E: or #");
        }
        // Set only after a data line has parsed without error. From then on a format marker is an
        // ordinary comment, and Finish accepts the recording.
        FContent = true;
    }

    // "# EVEMU 1.2" before the description gives the format; without it the file is 1.0.
    void ParseComment(std::string_view line) {
        constexpr std::string_view Marker = "# EVEMU ";
        if (FContent || line.substr(0, Marker.size()) != Marker)
            return;
        const std::string_view version = TrimBlanks(line.substr(Marker.size()));
        const std::size_t dot = version.find('.');
        // The marker must carry a major and a minor number; "1" alone is an error, not a plain
        // comment.
        if (dot == std::string_view::npos)
            Fail("bad format version " + QuotedToken(version));
        const auto major = Number<unsigned>(version.substr(0, dot), 10, "format version");
        const auto minor = Number<unsigned>(version.substr(dot + 1), 10, "format version");
        if (major != 1 || minor > 0xFF)
            Fail("unsupported format version " + QuotedToken(version) + " (1.x is read)");
        // The major version is in the high byte and the minor in the low one, so "1.2" becomes
        // 0x0102. The limit of 0xFF above keeps the minor out of the high byte.
        FRecording.FormatVersion = static_cast<int>(0x0100 | minor);
    }

    void ParseId(std::string_view rest) {
        const TTokens tokens(rest);
        if (tokens.Count != 4 || tokens.TooMany)
            Fail("I: needs 4 hex numbers: bus, vendor, product, version");
        // The numbers are read as 16-bit values, so Number itself already refuses anything wider,
        // such as "10000".
        constexpr auto Max = std::numeric_limits<std::uint16_t>::max();
        FDevice.Bus = Limited<std::uint16_t>(tokens.Items[0], 16, Max, "bus");
        FDevice.Vendor = Limited<std::uint16_t>(tokens.Items[1], 16, Max, "vendor");
        FDevice.Product = Limited<std::uint16_t>(tokens.Items[2], 16, Max, "product");
        FDevice.Version = Limited<std::uint16_t>(tokens.Items[3], 16, Max, "version");
    }

    // Each line carries the next bytes of the mask, lowest codes first, bit 0 of a byte first.
    template <std::size_t N>
    void SetBits(std::bitset<N>& bits, std::size_t& byteOffset, const TTokens& tokens,
                 std::size_t first) {
        for (std::size_t i = first; i < tokens.Count; ++i) {
            const auto byte = Limited<unsigned>(tokens.Items[i], 16, 0xFF, "mask byte");
            for (unsigned bit = 0; bit < 8; ++bit) {
                // The offset runs on across lines: after 40 bytes, a byte 0x20 has bit 5 set and
                // gives code 40 * 8 + 5 = 325.
                const std::size_t index = byteOffset * 8 + bit;
                // Codes of a newer kernel than ours are ignored, not an error.
                if ((byte & (1u << bit)) != 0 && index < N)
                    bits.set(index);
            }
            // Advances for zero bytes and for those past N too, since a byte's position alone
            // decides its codes.
            ++byteOffset;
        }
    }

    void ParseProperties(std::string_view rest) {
        const TTokens tokens(rest);
        if (tokens.Count == 0 || tokens.TooMany)
            Fail("P: needs 1 to 8 hex bytes");
        // Properties have no type word before them, so the bytes start at word 0; in B: lines they
        // start at word 1.
        SetBits(FDevice.Properties, FPropertyBytes, tokens, 0);
    }

    void ParseBits(std::string_view rest) {
        const TTokens tokens(rest);
        if (tokens.Count < 2 || tokens.TooMany)
            Fail("B: needs an event type and 1 to 8 hex bytes");
        const auto type = Limited<unsigned>(tokens.Items[0], 16, EV_MAX, "event type");
        // Each event type counts its own bytes, so lines of different types may be mixed. The
        // limit above keeps the index inside the array.
        std::size_t& offset = FBitBytes[type];
        switch (type) {
        case EV_KEY:
            SetBits(FDevice.Keys, offset, tokens, 1);
            break;
        case EV_ABS:
            SetBits(FDevice.Axes, offset, tokens, 1);
            break;
        default: {
            // Masks of other types (event types, LEDs, sounds, force feedback) are checked, not
            // kept.
            std::bitset<KEY_CNT> unused;
            SetBits(unused, offset, tokens, 1);
        }
        }
    }

    void ParseAbs(std::string_view rest) {
        const TTokens tokens(rest);
        if ((tokens.Count != 5 && tokens.Count != 6) || tokens.TooMany)
            Fail("A: needs an axis code and 4 or 5 numbers: min, max, fuzz, flat[, resolution]");
        const auto code = Limited<unsigned>(tokens.Items[0], 16, ABS_MAX, "axis code");
        // A second line for the same axis overwrites the first.
        TInputAbsInfo& info = FDevice.Abs[code];
        info.Minimum = Number<std::int32_t>(tokens.Items[1], 10, "minimum");
        info.Maximum = Number<std::int32_t>(tokens.Items[2], 10, "maximum");
        info.Fuzz = Number<std::int32_t>(tokens.Items[3], 10, "fuzz");
        info.Flat = Number<std::int32_t>(tokens.Items[4], 10, "flat");
        // The resolution is optional, and 0 stands for a line without it.
        info.Resolution =
            tokens.Count == 6 ? Number<std::int32_t>(tokens.Items[5], 10, "resolution") : 0;
        // Describing an axis also declares it, even if the B: lines left its bit out.
        FDevice.Axes.set(code);
    }

    std::int64_t Time(std::string_view token) const {
        const std::size_t dot = token.find('.');
        // Exactly six digits are required because they are read as a whole number: "12.000345" is
        // 12000345 microseconds, while "12.5" would wrongly mean 5 microseconds after 12 seconds.
        if (dot == std::string_view::npos || token.size() - dot - 1 != 6)
            Fail("bad time " + QuotedToken(token) + "; expected <seconds>.<6-digit microseconds>");
        const auto seconds = Number<std::uint64_t>(token.substr(0, dot), 10, "time");
        const auto micros = Number<std::uint32_t>(token.substr(dot + 1), 10, "time");
        // One whole second is held back from the limit so that adding the microseconds cannot
        // overflow.
        constexpr auto MaxSeconds = static_cast<std::uint64_t>(
            std::numeric_limits<std::int64_t>::max() / MicrosecondsPerSecond - 1);
        if (seconds > MaxSeconds)
            Fail("time out of range: " + QuotedToken(token));
        return static_cast<std::int64_t>(seconds) * MicrosecondsPerSecond + micros;
    }

    void ParseEvent(std::string_view rest) {
        const TTokens tokens(rest);
        if (tokens.Count != 4 || tokens.TooMany)
            Fail("E: needs <seconds>.<microseconds> <type> <code> <value>");
        TRecordedEvent event;
        event.TimeUs = Time(tokens.Items[0]);
        event.Type = Limited<std::uint16_t>(tokens.Items[1], 16, EV_MAX, "event type");
        // Axis codes have their own limit; events of other types are checked only against the
        // largest key code.
        const std::uint16_t maxCode = event.Type == EV_ABS ? ABS_MAX : KEY_MAX;
        // Type and code are hex but the value is decimal and may be negative: "0003 0035 100" is
        // type 3, code 53, value 100.
        event.Code = Limited<std::uint16_t>(tokens.Items[2], 16, maxCode, "event code");
        event.Value = Number<std::int32_t>(tokens.Items[3], 10, "event value");
        // The event goes out at once and is not kept here, so events before a faulty line have
        // already reached the sink when the error is thrown.
        FSink(event);
    }

    TInputRecording& FRecording;
    TInputDescription& FDevice;
    std::string_view FSource;
    TRecordedEventSink FSink;
    // Lines seen so far, which is also the number of the current line.
    int FLine = 0;
    bool FContent = false;
    // How many mask bytes have been read, for the properties and for each event type, so the next
    // line continues where the last one ended.
    std::size_t FPropertyBytes = 0;
    std::size_t FBitBytes[EV_CNT] = {};
};

} // namespace

// The recording must outlive the returned reader, and so must the characters behind sourceName.
std::unique_ptr<IRecordingLines> EvemuLines(TInputRecording& recording, std::string_view sourceName,
                                            TRecordedEventSink sink) {
    // The default is set before any line is read, so a format marker can replace it.
    recording.FormatVersion = 0x0100;
    return std::make_unique<TEvemuParser>(recording, sourceName, std::move(sink));
}

TInputRecording ReadEvemuRecording(std::string_view text, std::string_view sourceName) {
    TInputRecording recording;
    const auto reader = EvemuLines(recording, sourceName, [&recording](const TRecordedEvent& e) {
        recording.Events.push_back(e);
    });
    ForEachLine(text, [&reader](std::string_view line) { reader->Line(line); });
    // Without this call an empty or unrelated text of comments would pass as a recording with no
    // events.
    reader->Finish();
    return recording;
}
