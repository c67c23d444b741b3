// Input 0 as a command: its code, or its name, as MATLAB functions take option names
// (pulsetap('START'), navwatch('time', s)). A module lists its names in a table; the
// numbers stay exactly what they always were, so a number not in the table still does
// nothing, while a name not in the table is an error that lists the names.
//
// Commands that exist by name only get codes above every 32-bit integer (nameOnly), so no
// number a caller passes can ever reach one: adding such a command is one table entry and
// its case in the module's dispatch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "MatlabDataArray.hpp"
#include "mexutil/Arguments.hpp"
#include "mexutil/CallArguments.hpp"
#include "mexutil/ErrorReporter.hpp"

namespace mexutil {

// A command as a module's dispatch sees it: an int32 code given as a number, or the code
// of a name (which may be a nameOnly one).
using CommandCode = std::int64_t;

// The code of the n-th command that has a name only: beyond every int32 a caller can pass.
constexpr CommandCode nameOnly(unsigned n) { return (CommandCode(1) << 32) + n; }

struct CommandName {
    const char* name;  // upper case, as the tables of the commands spell them
    CommandCode code;
};

// A module's names, in the order its error message lists them.
struct CommandTable {
    const CommandName* first;
    std::size_t count;

    template <std::size_t N>
    constexpr CommandTable(const CommandName (&names)[N]) : first(names), count(N) {}  // NOLINT: a table converts
    const CommandName* begin() const { return first; }
    const CommandName* end() const { return first + count; }

    // The table's name for `code`, or the code in decimal when it has none.
    std::string nameOf(CommandCode code) const {
        for (const CommandName& entry : *this)
            if (entry.code == code) return entry.name;
        return std::to_string(code);
    }
    // "STOP, START, ..." for messages.
    std::string list() const {
        std::string text;
        for (const CommandName& entry : *this) {
            if (!text.empty()) text += ", ";
            text += entry.name;
        }
        return text;
    }
};

namespace detail {
inline char upperAscii(char16_t c) {
    return static_cast<char>(c >= u'a' && c <= u'z' ? c - (u'a' - u'A') : c);
}
// True when `text` spells `name` in any case (plain ASCII letters only).
template <typename Chars>
bool spells(const Chars& text, const char* name) {
    const char* n = name;
    for (char16_t c : text) {
        if (*n == '\0' || c > 127 || upperAscii(c) != *n) return false;
        ++n;
    }
    return *n == '\0';
}
template <typename Chars>
CommandCode byName(const ErrorReporter& errors, const Chars& text, const CommandTable& table) {
    for (const CommandName& entry : table)
        if (spells(text, entry.name)) return entry.code;
    errors.raise("unknownCommand", "unknown command " + quotedValue(text) + "; the commands are " + table.list() +
                                       " (any case), or their codes as numbers");
}
}  // namespace detail

// MATLAB's thread. The command that input 0 names: a char row or the first element of a
// string array is looked up in `table` (any case; module:unknownCommand, listing the names,
// when it is none of them); any other class is a code read as int32Element0 reads it, so
// every number keeps the meaning it had. Allocates only for an error's message.
inline CommandCode commandOf(const ErrorReporter& errors, const matlab::data::Array& input, const CommandTable& table) {
    using T = matlab::data::ArrayType;
    if (input.getType() == T::CHAR) {
        const matlab::data::CharArray chars(input);
        return detail::byName(errors, chars, table);
    }
    if (input.getType() == T::MATLAB_STRING) {
        const matlab::data::StringArray strings(input);
        const matlab::data::String none;
        if (strings.getNumberOfElements() == 0) return detail::byName(errors, none, table);
        const matlab::data::MATLABString element = strings[0];
        if (!element.has_value()) return detail::byName(errors, none, table);
        const matlab::data::String text = element;
        return detail::byName(errors, text, table);
    }
    return int32Element0(errors, input, "the command code");
}

// The command of a call (the one place a module reads it): input 0 as above. A call without
// inputs is told what it needs (module:noCommand).
inline CommandCode commandOf(const ErrorReporter& errors, const Inputs& inputs, const CommandTable& table) {
    if (inputs.empty())
        errors.raise("noCommand", errors.module() + " needs a command as its first input: a code or a name (" +
                                      table.list() + "), for example " + errors.module() + "(1) or " +
                                      errors.module() + "('START')");
    return commandOf(errors, inputs[0], table);
}

}  // namespace mexutil
