// SET_LISTENING_ADDR's address text (both builds of pulsetap), checked where it is given: a
// dotted IPv4 address, four numbers from 0 to 255 joined by dots. Host names are refused,
// not looked up: a lookup at every START could block for the resolver's time-outs, and a
// name that resolves to another address tomorrow would listen somewhere else without a word.
//
// MATLAB's thread. Raises `<module>:badArgument` with the value quoted and the rule stated;
// nothing changes before the check.
#pragma once

#include <cctype>
#include <string>

#include "MatlabDataArray.hpp"
#include "mexutil/Arguments.hpp"
#include "mexutil/ErrorReporter.hpp"

namespace mexutil {

namespace detail {
// Why `text` is no dotted IPv4 address, as the end of a sentence that begins with the
// quoted text; empty when it is one. Leading zeros are refused: "010" is 8 to some programs.
inline std::string notDottedIpv4(const std::string& text, const std::string& portHint) {
    if (text.find(':') != std::string::npos) {
        const std::string before = text.substr(0, text.find(':'));
        if (notDottedIpv4(before, portHint).empty())
            return " has a port in it: give the address alone (" + portHint + ")";
        return " is an IPv6 address or has a port in it, and the modules listen over IPv4 only";
    }
    bool letters = false;
    for (char c : text) letters = letters || std::isalpha(static_cast<unsigned char>(c));
    if (letters)
        return std::string(" is a host name, and names are not looked up: give the address itself") +
               (text == "localhost" ? " (for localhost: \"127.0.0.1\")" : "");
    std::size_t parts = 0, at = 0;
    for (;;) {
        const std::size_t dot = text.find('.', at);
        const std::string part = text.substr(at, dot == std::string::npos ? std::string::npos : dot - at);
        ++parts;
        if (part.empty() || part.size() > 3 || part.find_first_not_of("0123456789") != std::string::npos)
            return " is not four numbers joined by dots";
        if (part.size() > 1 && part[0] == '0')
            return " has a number with a leading zero (" + quotedValue(part) + "), which some programs read as octal";
        if (std::stoi(part) > 255) return " has a number above 255 (" + quotedValue(part) + ")";
        if (dot == std::string::npos) break;
        at = dot + 1;
    }
    return parts == 4 ? std::string() : " is not four numbers joined by dots";
}
}  // namespace detail

// SET_LISTENING_ADDR's address: ASCII, not empty, dotted IPv4. `portHint` says where the
// port goes in this build, for a text with a port in it.
inline std::string listeningAddressText(const ErrorReporter& errors, const matlab::data::Array& array,
                                        const std::string& portHint) {
    std::string text = asciiStringElement0(errors, array, "SET_LISTENING_ADDR's address");
    const std::string rule =
        "SET_LISTENING_ADDR takes a dotted IPv4 address, four numbers from 0 to 255 joined by dots: a multicast "
        "group such as \"224.0.0.10\", or an address of this machine such as \"127.0.0.1\"";
    if (text.empty()) errors.raise("badArgument", rule + "; the text given is empty");
    const std::string why = detail::notDottedIpv4(text, portHint);
    if (!why.empty()) errors.raise("badArgument", rule + "; " + quotedValue(text) + why);
    return text;
}

}  // namespace mexutil
