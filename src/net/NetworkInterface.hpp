// The network cards of this machine (its network namespace) as a listener needs them: a card
// found by its name ("enp3s0") or by one of its IPv4 addresses, the card the routing table
// picks for a multicast group, and whether an address is one of a card's own.
//
// Every lookup asks the kernel afresh (getifaddrs), so a card that went away or lost its
// address since the last lookup is seen as gone. Control thread; allocates; never throws
// (a failed lookup is a result that says why).
#pragma once

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace UDP {

// One card with its first IPv4 address. index 0 stands for "the routing table's choice".
struct NetworkInterface {
    std::string name;
    unsigned index = 0;
    std::string ipv4;  // dotted; empty for a card without IPv4
    std::vector<std::string> allIpv4;
};

// What a lookup found: the card, or why none (the caller words the message, with the text it
// was given), and every card there is, for that message.
enum class InterfaceProblem { none, noSuchName, noSuchAddress, noIpv4 };
struct InterfaceLookup {
    bool found = false;
    NetworkInterface card;
    InterfaceProblem problem = InterfaceProblem::none;
    std::vector<NetworkInterface> cards;
};

namespace detail {
inline std::string dotted(const sockaddr* address) {
    char text[INET_ADDRSTRLEN] = {};
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    return inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text) ? std::string(text) : std::string();
}
}  // namespace detail

// Every card of this namespace, in the kernel's order, with its IPv4 addresses (none for a
// card without IPv4). Empty when the kernel cannot be asked.
inline std::vector<NetworkInterface> networkInterfaces() {
    std::vector<NetworkInterface> cards;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return cards;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_name) continue;
        NetworkInterface* card = nullptr;
        for (NetworkInterface& known : cards)
            if (known.name == entry->ifa_name) card = &known;
        if (!card) {
            cards.push_back(NetworkInterface{entry->ifa_name, ::if_nametoindex(entry->ifa_name), "", {}});
            card = &cards.back();
        }
        if (entry->ifa_addr && entry->ifa_addr->sa_family == AF_INET) {
            card->allIpv4.push_back(detail::dotted(entry->ifa_addr));
            if (card->ipv4.empty()) card->ipv4 = card->allIpv4.back();
        }
    }
    ::freeifaddrs(list);
    return cards;
}

// "lo 127.0.0.1, eth0 10.0.0.5, wlan0 (no IPv4)": the cards, for a message.
inline std::string describeInterfaces(const std::vector<NetworkInterface>& cards) {
    std::string text;
    for (const NetworkInterface& card : cards) {
        if (!text.empty()) text += ", ";
        text += card.name + (card.ipv4.empty() ? " (no IPv4)" : " " + card.ipv4);
    }
    return text.empty() ? std::string("none found") : text;
}

// The card `text` names: a dotted IPv4 address (the card that has it) or a card's name. A
// card without IPv4 is not found: a group is joined, and its reports sent, over IPv4.
inline InterfaceLookup findInterface(const std::string& text) {
    InterfaceLookup result;
    result.cards = networkInterfaces();
    in_addr parsed{};
    const bool isAddress = ::inet_pton(AF_INET, text.c_str(), &parsed) == 1;
    for (const NetworkInterface& card : result.cards) {
        bool match = card.name == text;
        if (isAddress)
            for (const std::string& address : card.allIpv4) match = match || address == text;
        if (!match) continue;
        if (card.ipv4.empty()) {
            result.problem = InterfaceProblem::noIpv4;
            result.card = card;
            return result;
        }
        result.found = true;
        result.card = card;
        return result;
    }
    result.problem = isAddress ? InterfaceProblem::noSuchAddress : InterfaceProblem::noSuchName;
    return result;
}

namespace detail {
// The kernel's index of the card the routing table sends `to` over (what `ip route get`
// shows as dev), asked over netlink; 0 when it cannot say. Bounded: the kernel answers at
// once, and the receive gives up after a second.
inline unsigned routeOutputIndex(const in_addr& to) {
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) return 0;
    timeval wait{1, 0};
    (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    struct {
        nlmsghdr header;
        rtmsg route;
        char attributes[64];
    } request{};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
    request.header.nlmsg_type = RTM_GETROUTE;
    request.header.nlmsg_flags = NLM_F_REQUEST;
    request.route.rtm_family = AF_INET;
    request.route.rtm_dst_len = 32;
    auto* destination = reinterpret_cast<rtattr*>(reinterpret_cast<char*>(&request) +
                                                   NLMSG_ALIGN(request.header.nlmsg_len));
    destination->rta_type = RTA_DST;
    destination->rta_len = RTA_LENGTH(sizeof to);
    std::memcpy(RTA_DATA(destination), &to, sizeof to);
    request.header.nlmsg_len = NLMSG_ALIGN(request.header.nlmsg_len) + RTA_ALIGN(destination->rta_len);
    unsigned index = 0;
    alignas(nlmsghdr) char answer[8192];
    if (::send(fd, &request, request.header.nlmsg_len, 0) == static_cast<ssize_t>(request.header.nlmsg_len)) {
        const ssize_t got = ::recv(fd, answer, sizeof answer, 0);
        const std::size_t length = got > 0 ? static_cast<std::size_t>(got) : 0;
        // The messages of the answer one after another (NLMSG_OK written out: its mixed-sign
        // comparison is a warning under clang).
        for (std::size_t at = 0; at + sizeof(nlmsghdr) <= length;) {
            auto* header = reinterpret_cast<nlmsghdr*>(answer + at);
            if (header->nlmsg_len < sizeof(nlmsghdr) || at + header->nlmsg_len > length) break;
            at += NLMSG_ALIGN(header->nlmsg_len);
            if (header->nlmsg_type != RTM_NEWROUTE) continue;
            auto* route = static_cast<rtmsg*>(NLMSG_DATA(header));
            int length = static_cast<int>(RTM_PAYLOAD(header));
            for (auto* attribute = RTM_RTA(route); RTA_OK(attribute, length); attribute = RTA_NEXT(attribute, length))
                if (attribute->rta_type == RTA_OIF && RTA_PAYLOAD(attribute) >= sizeof(int))
                    index = static_cast<unsigned>(*static_cast<int*>(RTA_DATA(attribute)));
        }
    }
    ::close(fd);
    return index;
}
}  // namespace detail

// The card the routing table sends `group` over, which is where a join that names no card
// joins it. Not found when the table has no route for it.
inline InterfaceLookup routedInterface(const std::string& group) {
    InterfaceLookup result;
    in_addr to{};
    if (::inet_pton(AF_INET, group.c_str(), &to) != 1) return result;
    const unsigned index = detail::routeOutputIndex(to);
    result.cards = networkInterfaces();
    for (const NetworkInterface& card : result.cards)
        if (index != 0 && card.index == index) {
            result.found = true;
            result.card = card;
        }
    return result;
}

// True when `address` (dotted) is one of the card's IPv4 addresses.
inline bool hasAddress(const NetworkInterface& card, const std::string& address) {
    for (const std::string& own : card.allIpv4)
        if (own == address) return true;
    return false;
}

}  // namespace UDP
