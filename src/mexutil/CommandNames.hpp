// Input 0 as a command: its code, or its name, as MATLAB functions take option names
// (pulsetap('START'), navwatch('time', s)). A module lists its names in a table; the
// numbers stay exactly what they always were, so a number not in the table still does
// nothing, while a name not in the table is an error that lists the names.
//
// Every module declares its commands the same way, in a header of its own
// (src/mexutil/PulsetapCommands.hpp for both builds of pulsetap,
// MATLAB_COMMON/Util/NavwatchCommands.hpp): one enum `Command : CommandCode` in the
// module's namespace with every code, the numbered ones as the command tables give them and
// the name-only ones from nameOnly; one table of names in the order the error message lists
// them, checked by `distinct`; a build that lacks one command takes the table `without` it.
//
// Commands that exist by name only get codes above every 32-bit integer (nameOnly), so no
// number a caller passes can ever reach one: adding such a command is one enumerator, one
// table entry and its case in the module's dispatch.
#pragma once

#include <array>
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

namespace detail {
constexpr bool sameText(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) ++a, ++b;
    return *a == *b;
}
}  // namespace detail

// Compile time: true when no two entries of `names` share a name or a code. Every module
// static_asserts it beside its table, so a copied line that keeps another command's code
// (which would make one name run another command) does not build.
template <std::size_t N>
constexpr bool distinct(const CommandName (&names)[N]) {
    for (std::size_t i = 0; i < N; ++i)
        for (std::size_t j = i + 1; j < N; ++j)
            if (names[i].code == names[j].code || detail::sameText(names[i].name, names[j].name)) return false;
    return true;
}

// Compile time: `names` without the entry of `code`, the others in their order: the table of
// a build that lacks that one command. A code that is not in `names` does not build.
template <std::size_t N>
constexpr std::array<CommandName, N - 1> without(const CommandName (&names)[N], CommandCode code) {
    std::array<CommandName, N - 1> kept{};
    std::size_t k = 0;
    for (std::size_t i = 0; i < N; ++i) {
        if (names[i].code == code) continue;
        if (k == N - 1) throw "without: the code is not in the table";  // a compile error where constexpr
        kept[k++] = names[i];
    }
    return kept;
}

// A module's names, in the order its error message lists them: a view of a table that lives
// as long as the module (a namespace-scope constant).
struct CommandTable {
    const CommandName* first;
    std::size_t count;

    template <std::size_t N>
    constexpr CommandTable(const CommandName (&names)[N]) : first(names), count(N) {}  // NOLINT: a table converts
    template <std::size_t N>
    constexpr CommandTable(const std::array<CommandName, N>& names)  // NOLINT: a table converts
        : first(names.data()), count(N) {}
    template <std::size_t N>
    CommandTable(const std::array<CommandName, N>&&) = delete;  // a temporary's view would dangle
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
