// SET_INTERFACE, a command of all three modules that exists by name only: the network card
// the next START listens on.
//   m('SET_INTERFACE', 'enp3s0')     the card of that name
//   m('SET_INTERFACE', '10.1.0.2')   the card that has that IPv4 address
//   m('SET_INTERFACE', '')           the routing table's choice (the default)
// A multicast group is joined on that card, and the socket takes the group's datagrams
// from that card only. A unicast listening address must then be one of the card's own.
// The card is looked up when it is named and again at START (it may have gone since);
// either time a card that does not exist, or has no IPv4 address, is
// `<module>:badInterface`, with nothing changed and nothing started.
//
// MATLAB's thread. The setting is the module's (its text); START resolves it with
// interfaceForStart and, after a join, prints joinedLine's line.
#pragma once

#include <string>

#include "MatlabDataArray.hpp"
#include "base/Messages.hpp"
#include "mexutil/Arguments.hpp"
#include "mexutil/CallArguments.hpp"
#include "mexutil/ErrorReporter.hpp"
#include "net/NetworkInterface.hpp"

namespace mexutil {

namespace detail {
// The card `text` names, or `<module>:badInterface` saying why, begun with `context`.
inline UDP::NetworkInterface interfaceNamed(const ErrorReporter& errors, const std::string& text,
                                            const std::string& context) {
    const UDP::InterfaceLookup lookup = UDP::findInterface(text);
    if (lookup.found) return lookup.card;
    std::string why;
    switch (lookup.problem) {
        case UDP::InterfaceProblem::noIpv4:
            why = "the network interface " + quotedValue(text) +
                  " has no IPv4 address, and a multicast group is joined over IPv4: give the card an address, or "
                  "name another card";
            break;
        case UDP::InterfaceProblem::noSuchAddress:
            why = "no network interface of this machine has the address " + quotedValue(text);
            break;
        default: why = "this machine has no network interface named " + quotedValue(text); break;
    }
    errors.raise("badInterface", context + why + " (its interfaces: " + UDP::describeInterfaces(lookup.cards) +
                                     "; '' leaves the choice to the routing table)");
}
}  // namespace detail

// SET_INTERFACE: checks the card now and keeps the text in `setting` for the next START.
inline void setInterfaceCommand(const ErrorReporter& errors, Inputs inputs, std::string& setting) {
    CallNeeds("SET_INTERFACE").inputs(2).check(errors, inputs);
    std::string text = asciiStringElement0(errors, inputs[1], "SET_INTERFACE's card (a name, or its IPv4 address)");
    if (!text.empty()) (void)detail::interfaceNamed(errors, text, "SET_INTERFACE: ");
    setting = std::move(text);
}

// START: the card `setting` names now (index 0: none named), checked before anything
// starts. With a card named, a unicast `address` must be one of its own.
inline UDP::NetworkInterface interfaceForStart(const ErrorReporter& errors, const std::string& setting,
                                               const std::string& address, bool multicast) {
    if (setting.empty()) return UDP::NetworkInterface{};
    UDP::NetworkInterface card = detail::interfaceNamed(errors, setting, "START: SET_INTERFACE named a card, but ");
    if (!multicast && !UDP::hasAddress(card, address))
        errors.raise("badInterface", "START: the listening address " + quotedValue(address) +
                                         " is unicast and not one of the addresses of " + quotedValue(card.name) +
                                         ", the card SET_INTERFACE named (it has " + card.ipv4 +
                                         "): listen on the card's own address, or SET_INTERFACE '' to leave the "
                                         "card to the address");
    return card;
}

// START's line after a join: the group, the card and whose choice it was.
inline void joinedLine(const corvid::base::Messages& messages, corvid::base::Stream stream, const char* prefix,
                       const std::string& group, const UDP::NetworkInterface& named) {
    if (named.index != 0) {
        messages.note(stream, "%sjoined %s on %s (%s), the card SET_INTERFACE named\n", prefix, group.c_str(),
                      named.name.c_str(), named.ipv4.c_str());
        return;
    }
    const UDP::InterfaceLookup routed = UDP::routedInterface(group);
    if (routed.found)
        messages.note(stream, "%sjoined %s on %s (%s), the routing table's choice\n", prefix, group.c_str(),
                      routed.card.name.c_str(), routed.card.ipv4.empty() ? "no IPv4" : routed.card.ipv4.c_str());
    else
        messages.note(stream, "%sjoined %s on the card the routing table names for it\n", prefix, group.c_str());
}

}  // namespace mexutil
