/*
 * Turns the text of a libinput recording into a device description and a stream of events, one
 * line at a time. A line loses its comment and indentation, then is handed on as an event or
 * pushed as a key onto a stack of enclosing keys, whose path decides what the value means. Keys on
 * paths the parser does not know are ignored. The description is filled in place while events go
 * straight to the sink, so an error can come after some were delivered. Finish must follow the
 * last line, since only then can a missing version or device be noticed.
 */
#include "platform/evdev/LibinputRecording.h"

#include "platform/evdev/EvdevText.h"
#include "ports/TouchpadDevice.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

// Bounds the memory one line can claim; a list naming every key code (KEY_CNT is 768) still fits.
constexpr std::size_t MaxListItems = 1024;
// The deepest path looked up has four keys; the rest is room for nested sections that are skipped.
constexpr std::size_t MaxDepth = 8;

// The line without its comment: a # that starts the line or follows a blank, outside quotes.
std::string_view WithoutComment(std::string_view line) {
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        // Quotes matter for names: in name: "Pad #2" # mine, only the second # starts a comment.
        if (line[i] == '"')
            quoted = !quoted;
        else if (line[i] == '#' && !quoted && (i == 0 || IsBlank(line[i - 1])))
            return line.substr(0, i);
    }
    return line;
}

// The parser of one text, line by line, into the recording.
class TLibinputRecordParser : public IRecordingLines {
public:
    TLibinputRecordParser(TInputRecording& recording, std::string_view source,
                          TRecordedEventSink sink)
        : FDevice(recording.Device), FSource(source), FSink(std::move(sink)) {}

    void Line(std::string_view line) override {
        // Counted before parsing, so an error names the line being read, starting from 1.
        ++FLine;
        ParseLine(line);
    }

    void Finish() override {
        FLine = std::max(FLine, 1);
        if (FVersion < 0)
            Fail("not a libinput recording: no version line");
        if (FDevices == 0)
            Fail("the recording has no device");
    }

private:
    [[noreturn]] void Fail(const std::string& problem) const {
        throw ETouchpad(std::string(FSource) + ", line " + std::to_string(FLine) + ": " + problem);
    }

    // Parses a decimal or 0x number with an optional minus into a wide integer, then checks that
    // it fits T. For example, -0x10 drops the sign and prefix, reads 10 in base 16 and gives -16.
    template <class T> T Number(std::string_view token, const char* what) const {
        token = TrimBlanks(token);
        int base = 10;
        bool negative = false;
        if (!token.empty() && token.front() == '-') {
            negative = true;
            token.remove_prefix(1);
        }
        if (token.size() > 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X')) {
            base = 16;
            token.remove_prefix(2);
        }
        std::int64_t value = 0;
        const char* end = token.data() + token.size();
        const auto [ptr, error] = std::from_chars(token.data(), end, value, base);
        if (error == std::errc::result_out_of_range)
            Fail(std::string(what) + " out of range: " + QuotedToken(token));
        // Rejects trailing characters as well: 12ab stops at the a, before the end of the token.
        if (error != std::errc() || ptr != end || token.empty())
            Fail(std::string("bad ") + what + " " + QuotedToken(token));
        if (negative)
            value = -value;
        // The check must precede the cast, which would wrap silently: 65536 or -1 as a 16-bit
        // field fails here.
        if (value < std::numeric_limits<T>::min() || value > std::numeric_limits<T>::max())
            Fail(std::string(what) + " out of range: " + QuotedToken(token));
        return static_cast<T>(value);
    }

    // The items of a one-line "[a, b, c]" list.
    std::vector<std::string_view> List(std::string_view value, const char* what) const {
        value = TrimBlanks(value);
        if (value.size() < 2 || value.front() != '[' || value.back() != ']')
            Fail(std::string(what) + " must be a list in [ ]");
        value = value.substr(1, value.size() - 2);
        std::vector<std::string_view> items;
        // A comma at the end adds no item, so [1, 2,] gives two; an empty place between commas is
        // kept as an empty item, which Number then rejects.
        while (!TrimBlanks(value).empty()) {
            const std::size_t comma = value.find(',');
            items.push_back(TrimBlanks(value.substr(0, comma)));
            if (items.size() > MaxListItems)
                Fail(std::string(what) + " has too many items");
            if (comma == std::string_view::npos)
                break;
            value.remove_prefix(comma + 1);
        }
        return items;
    }

    bool InPath(std::initializer_list<std::string_view> keys) const {
        // Matches the whole path, not a prefix. The depth is compared first because slots beyond
        // FDepth still hold keys of sections already left.
        if (FDepth != keys.size())
            return false;
        std::size_t i = 0;
        for (const std::string_view key : keys)
            if (FKeys[i++] != key)
                return false;
        return true;
    }

    void Push(std::size_t indent, std::string_view key) {
        // Leaves every section indented as far as this key or further, so siblings replace each
        // other. After devices (0), evdev (2) and id (4), a key at indent 2 drops id and evdev and
        // lands under devices.
        while (FDepth > 0 && FIndents[FDepth - 1] >= indent)
            --FDepth;
        if (FDepth == MaxDepth)
            Fail("nested too deeply");
        FIndents[FDepth] = indent;
        FKeys[FDepth] = key;
        ++FDepth;
    }

    void ParseLine(std::string_view raw) {
        // Checks the raw line, so data inside a comment is examined too.
        if (const std::string problem = BinaryDataProblem(raw); !problem.empty())
            Fail(problem);
        std::string_view line = WithoutComment(raw);
        std::size_t indent = 0;
        while (indent < line.size() && line[indent] == ' ')
            ++indent;
        std::string_view content = TrimBlanks(line.substr(indent));
        if (content.empty())
            return;
        bool item = false;
        if (content.front() == '-' && (content.size() == 1 || content[1] == ' ')) {
            item = true;
            content = TrimBlanks(content.substr(1));
            // The key after "- " counts as standing two columns further in, where the item's other
            // keys are. With "- node:" at indent 0 and "  evdev:" below it, both get indent 2, so
            // evdev replaces node directly under devices.
            indent += 2;
            if (content.empty())
                return;
        }
        // A list without a key is not pushed, so the path stays at the enclosing key and a run of
        // event lines all see devices, events, evdev.
        if (content.front() == '[') {
            if (item && InPath({"devices", "events", "evdev"}))
                ParseEvent(content);
            return; // a list item elsewhere (udev, hid data) is not needed
        }
        // Splits at the first colon only, so a value may contain colons itself.
        const std::size_t colon = content.find(':');
        if (colon == std::string_view::npos || content.front() == '{' || content.front() == '"')
            return; // text of a section we skip
        const std::string_view key = TrimBlanks(content.substr(0, colon));
        const std::string_view value = TrimBlanks(content.substr(colon + 1));
        Push(indent, key);
        Handle(key, value, item);
    }

    // Called right after Push, so the path already ends with this key. Paths are matched exactly,
    // which keeps a key called name in another section from overwriting the device's name.
    void Handle(std::string_view key, std::string_view value, bool item) {
        if (InPath({"version"})) {
            FVersion = Number<int>(value, "version");
            if (FVersion != 1)
                Fail("unsupported libinput recording version " + QuotedToken(value) +
                     " (1 is read)");
        } else if (InPath({"ndevices"})) {
            if (Number<int>(value, "device count") != 1)
                Fail("the recording holds " + std::string(value) +
                     " devices; record the touchpad alone");
        } else if (FDepth == 2 && FKeys[0] == "devices" && item) {
            // "- node: ..." begins a device.
            if (++FDevices > 1)
                Fail("the recording holds more than one device; record the touchpad alone");
        } else if (InPath({"devices", "evdev", "name"})) {
            std::string_view name = value;
            // The size check keeps a lone quote from counting as both the opening and the closing
            // one.
            if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
                name = name.substr(1, name.size() - 2);
            FDevice.Name = std::string(name);
        } else if (InPath({"devices", "evdev", "id"})) {
            const auto ids = List(value, "id");
            if (ids.size() != 4)
                Fail("id needs 4 numbers: bus, vendor, product, version");
            FDevice.Bus = Number<std::uint16_t>(ids[0], "bus");
            FDevice.Vendor = Number<std::uint16_t>(ids[1], "vendor");
            FDevice.Product = Number<std::uint16_t>(ids[2], "product");
            FDevice.Version = Number<std::uint16_t>(ids[3], "version");
        } else if (FDepth == 4 && InCodes()) {
            // Below codes the key itself is a number, the event type, and its list holds the
            // codes.
            const auto type = Number<std::uint16_t>(key, "event type");
            if (type > EV_MAX)
                Fail("event type out of range: " + QuotedToken(key));
            for (const std::string_view token : List(value, "codes")) {
                const auto code = Number<std::uint16_t>(token, "event code");
                // Only key and axis codes are kept; other types and codes beyond the bitsets are
                // passed over without an error.
                if (type == EV_KEY && code < KEY_CNT)
                    FDevice.Keys.set(code);
                else if (type == EV_ABS && code < ABS_CNT)
                    FDevice.Axes.set(code);
            }
        } else if (FDepth == 4 && InAbsinfo()) {
            const auto code = Number<std::uint16_t>(key, "axis code");
            // Must come before the code is used as an index into Abs.
            if (code > ABS_MAX)
                Fail("axis code out of range: " + QuotedToken(key));
            const auto values = List(value, "absinfo");
            if (values.size() != 5)
                Fail("absinfo needs 5 numbers: min, max, fuzz, flat, resolution");
            TInputAbsInfo& info = FDevice.Abs[code];
            info.Minimum = Number<std::int32_t>(values[0], "minimum");
            info.Maximum = Number<std::int32_t>(values[1], "maximum");
            info.Fuzz = Number<std::int32_t>(values[2], "fuzz");
            info.Flat = Number<std::int32_t>(values[3], "flat");
            info.Resolution = Number<std::int32_t>(values[4], "resolution");
            // A declared range is enough for the axis to exist, even if the codes list does not
            // name it.
            FDevice.Axes.set(code);
        } else if (InPath({"devices", "evdev", "properties"})) {
            for (const std::string_view token : List(value, "properties")) {
                const auto property = Number<std::uint16_t>(token, "property");
                if (property < INPUT_PROP_CNT)
                    FDevice.Properties.set(property);
            }
        }
    }

    // Looks at the three outer keys only; the caller checks that the depth is 4, the fourth key
    // being the number.
    bool InCodes() const {
        return FKeys[0] == "devices" && FKeys[1] == "evdev" && FKeys[2] == "codes";
    }

    bool InAbsinfo() const {
        return FKeys[0] == "devices" && FKeys[1] == "evdev" && FKeys[2] == "absinfo";
    }

    // "[sec, usec, type, code, value]"
    void ParseEvent(std::string_view content) {
        const auto values = List(content, "an event");
        if (values.size() != 5)
            Fail("an event needs 5 numbers: seconds, microseconds, type, code, value");
        TRecordedEvent event;
        const auto seconds = Number<std::int64_t>(values[0], "time");
        const auto micros = Number<std::int64_t>(values[1], "time");
        // The limit on seconds leaves room for the multiplication and the added microseconds, so
        // TimeUs cannot overflow. Seconds 12 and microseconds 345 give 12000345.
        if (seconds < 0 || micros < 0 || micros >= MicrosecondsPerSecond ||
            seconds > std::numeric_limits<std::int64_t>::max() / MicrosecondsPerSecond - 1)
            Fail("time out of range: " + QuotedToken(values[0]) + " s " + QuotedToken(values[1]) +
                 " us");
        event.TimeUs = seconds * MicrosecondsPerSecond + micros;
        event.Type = Number<std::uint16_t>(values[2], "event type");
        if (event.Type > EV_MAX)
            Fail("event type out of range: " + QuotedToken(values[2]));
        event.Code = Number<std::uint16_t>(values[3], "event code");
        // Axis codes have their own smaller limit; the other types share KEY_MAX, the largest code
        // of any type.
        if (event.Code > (event.Type == EV_ABS ? ABS_MAX : KEY_MAX))
            Fail("event code out of range: " + QuotedToken(values[3]));
        event.Value = Number<std::int32_t>(values[4], "event value");
        FSink(event);
    }

    // Only the description is held; the events reach their owner through the sink.
    TInputDescription& FDevice;
    std::string_view FSource;
    TRecordedEventSink FSink;
    int FLine = 0;
    // -1 until a version line is read; after that it can only be 1, as other values throw.
    int FVersion = -1;
    int FDevices = 0;
    std::size_t FDepth = 0;
    // Indents of the open keys, strictly increasing up to FDepth.
    std::size_t FIndents[MaxDepth] = {};
    std::string FKeys[MaxDepth]; // copies: a line read from a file is gone once the next comes
};

} // namespace

bool IsLibinputRecording(std::string_view text) {
    // The first line that is not blank or a comment: "version: 1".
    std::size_t pos = 0;
    // The "# EVEMU 1.2" line is itself a comment and is skipped, so the line after it decides. A
    // text of blanks and comments alone gives false.
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = TrimBlanks(WithoutComment(text.substr(pos, end - pos)));
        pos = end + 1;
        if (!line.empty())
            return line.substr(0, 8) == "version:";
    }
    return false;
}

bool IsBlankRecordingLine(std::string_view line) {
    return TrimBlanks(WithoutComment(line)).empty();
}

std::unique_ptr<IRecordingLines>
LibinputLines(TInputRecording& recording, std::string_view sourceName, TRecordedEventSink sink) {
    return std::make_unique<TLibinputRecordParser>(recording, sourceName, std::move(sink));
}

TInputRecording ReadLibinputRecording(std::string_view text, std::string_view sourceName) {
    TInputRecording recording;
    // The sink appends to the same recording whose description the parser fills.
    const auto reader = LibinputLines(recording, sourceName, [&recording](const TRecordedEvent& e) {
        recording.Events.push_back(e);
    });
    ForEachLine(text, [&reader](std::string_view line) { reader->Line(line); });
    // Without this, an empty text would come back as an empty recording instead of an error.
    reader->Finish();
    return recording;
}
