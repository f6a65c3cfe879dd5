/*
 * Small text helpers that build the fragments of error messages and check or trim input text.
 */
#include "platform/evdev/EvdevText.h"

#include <charconv>

std::string QuotedToken(std::string_view token) {
    constexpr std::size_t MaxQuotedChars = 24;
    std::string text(1, '"');
    text.append(token.substr(0, MaxQuotedChars));
    if (token.size() > MaxQuotedChars)
        text.append("...");
    text.push_back('"');
    return text;
}

std::string HexText(unsigned value, int minDigits) {
    char digits[16] = {};
    // An unsigned value has far fewer than 16 hex digits on Linux, so the conversion cannot run
    // out of room.
    const auto result = std::to_chars(digits, digits + sizeof digits, value, 16);
    const int count = static_cast<int>(result.ptr - digits);
    std::string text = "0x";
    if (count < minDigits)
        text.append(static_cast<std::size_t>(minDigits - count), '0');
    text.append(digits, result.ptr);
    return text;
}

std::string BinaryDataProblem(std::string_view line) {
    for (const char c : line) {
        // Where char is signed, bytes from 0x80 up would be negative and pass for control
        // characters; the cast keeps UTF-8 text acceptable.
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\t') || byte == 0x7F)
            return "binary data (byte " + HexText(byte, 2) + ") in a text line";
    }
    return {};
}

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}
