#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

// Text helpers of the evdev code: numbers in messages and the words of recordings and sysfs.

// A token of a recording in double quotes for an error text, cut after 24 characters (enough to
// recognise it, short enough for the box) with "..." after the cut.
std::string QuotedToken(std::string_view token);

// "0x" and the lower-case hex digits of value, zero-padded to at least minDigits.
std::string HexText(unsigned value, int minDigits = 1);

// Whether c separates words: space, tab, line feed or carriage return.
constexpr bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// What makes a line of a recording no text: "binary data (byte 0x00) in a text line" for its
// first control character other than a tab, or DEL; empty for a line of text.
std::string BinaryDataProblem(std::string_view line);

// The text without the blanks at either end.
std::string_view TrimBlanks(std::string_view text);

// Calls lineHandler with each line of text, without its line feed or a carriage return before it.
template <typename TLineHandler>
void ForEachLine(std::string_view text, TLineHandler&& lineHandler) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lineHandler(line);
    }
}

// The blank-separated words of a text, up to MaxWords, without allocating; TooMany when the text
// has more (the first MaxWords are kept).
template <std::size_t MaxWords> struct TWords {
    std::array<std::string_view, MaxWords> Items;
    std::size_t Count = 0;
    bool TooMany = false;

    explicit TWords(std::string_view text) {
        std::size_t pos = 0;
        while (pos < text.size()) {
            while (pos < text.size() && IsBlank(text[pos]))
                ++pos;
            const std::size_t start = pos;
            while (pos < text.size() && !IsBlank(text[pos]))
                ++pos;
            if (pos == start)
                break;
            if (Count == MaxWords) {
                TooMany = true;
                break;
            }
            Items[Count++] = text.substr(start, pos - start);
        }
    }
};
