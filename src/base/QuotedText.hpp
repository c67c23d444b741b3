// A value the caller gave (a command name, an address, a card's name, an environment
// variable's text), as every message quotes it: in double quotes, printable ASCII kept and anything else shown as '?', and cut
// after QuotedChars characters, with its length then said. The rule or the list of valid
// values that follows the quote is the part of a message that helps, so a quote never
// grows with what the caller passed: a name of a million characters gives a line of the
// same length as one of fifty.
//
// Any thread; allocates only the text it returns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace corvid {
namespace base {

// Enough to recognise a name or a number; far below a line's width.
constexpr std::size_t QuotedChars = 40;

// `text` is any sequence of characters (char, char16_t), e.g. a std::string, a std::u16string
// or the Data API's CharArray.
template <typename Chars>
std::string quotedValue(const Chars& text) {
    std::string out = "\"";
    std::size_t count = 0;
    for (auto c : text) {
        if (count++ < QuotedChars) {
            const auto code = static_cast<std::uint32_t>(c);  // a negative char (a UTF-8 byte) is no ASCII
            out.push_back(code >= 32 && code < 127 ? static_cast<char>(code) : '?');
        }
    }
    out += count > QuotedChars ? "...\" (" + std::to_string(count) + " characters)" : "\"";
    return out;
}

inline std::string quotedValue(const char* text) { return quotedValue(std::string(text ? text : "")); }

}  // namespace base
}  // namespace corvid
