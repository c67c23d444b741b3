// Which network interface a bound UDP socket's datagrams come in by, so that the figures of
// that interface (src/net/KernelDrops.hpp) can stand beside the socket's own:
//  - bound to a multicast group: the interface the routing table names for the group. A
//    join that names no interface joins there (the kernel looks the group up as an output
//    route), so that is where the group's datagrams arrive.
//  - bound to one local address: the interface that holds the address.
//  - bound to the wildcard address: any interface; the name is empty ("every interface").
// A caller that joined on an interface it named passes that name instead.
//
// Control thread, at START. Asks the kernel of the caller's own network namespace (a netlink
// route query; getifaddrs), never sysfs. The one netlink reply is waited for at most 1 s.
// Neither throws nor allocates beyond getifaddrs' list.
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
#include <cstring>

namespace UDP {

constexpr std::size_t InterfaceNameBytes = IF_NAMESIZE;

// The interface the routing table of this namespace sends `group` (network byte order) out
// of; false when there is no route or the kernel does not answer.
inline bool routeInterface(in_addr_t group, char (&name)[InterfaceNameBytes]) {
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) return false;
    const timeval wait{1, 0};
    (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    struct {
        nlmsghdr header;
        rtmsg route;
        char attributes[RTA_SPACE(sizeof(in_addr_t))];
    } request{};
    request.header.nlmsg_type = RTM_GETROUTE;
    request.header.nlmsg_flags = NLM_F_REQUEST;
    request.header.nlmsg_seq = 1;
    request.route.rtm_family = AF_INET;
    request.route.rtm_dst_len = 32;
    rtattr* destination = reinterpret_cast<rtattr*>(request.attributes);
    destination->rta_type = RTA_DST;
    destination->rta_len = RTA_LENGTH(sizeof group);
    std::memcpy(RTA_DATA(destination), &group, sizeof group);
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg)) + RTA_SPACE(sizeof group);
    bool found = false;
    alignas(nlmsghdr) char reply[4096];
    if (::send(fd, &request, request.header.nlmsg_len, 0) == static_cast<ssize_t>(request.header.nlmsg_len)) {
        const ssize_t got = ::recv(fd, reply, sizeof reply, 0);
        const std::size_t length = got > 0 ? static_cast<std::size_t>(got) : 0;
        // The messages of the reply one after another (NLMSG_OK's mixed-sign comparison,
        // written out).
        for (std::size_t at = 0; !found && at + sizeof(nlmsghdr) <= length;) {
            nlmsghdr* message = reinterpret_cast<nlmsghdr*>(reply + at);
            if (message->nlmsg_len < sizeof(nlmsghdr) || at + message->nlmsg_len > length) break;
            at += NLMSG_ALIGN(message->nlmsg_len);
            if (message->nlmsg_type != RTM_NEWROUTE) continue;
            rtmsg* route = static_cast<rtmsg*>(NLMSG_DATA(message));
            int attributesLength = static_cast<int>(RTM_PAYLOAD(message));
            for (rtattr* a = RTM_RTA(route); RTA_OK(a, attributesLength); a = RTA_NEXT(a, attributesLength)) {
                if (a->rta_type != RTA_OIF) continue;
                unsigned index = 0;
                std::memcpy(&index, RTA_DATA(a), sizeof index);
                found = ::if_indextoname(index, name) != nullptr;
                break;
            }
        }
    }
    ::close(fd);
    return found;
}

// The interface that holds the local address `address` (network byte order).
inline bool addressInterface(in_addr_t address, char (&name)[InterfaceNameBytes]) {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return false;
    bool found = false;
    for (const ifaddrs* entry = list; entry && !found; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
        if (reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr != address) continue;
        std::strncpy(name, entry->ifa_name, InterfaceNameBytes - 1);
        name[InterfaceNameBytes - 1] = '\0';
        found = true;
    }
    ::freeifaddrs(list);
    return found;
}

// The interface datagrams for the bound socket `fd` come in by (see the top of this file);
// name empty: every interface. False when it cannot be told (an unbound or foreign socket, a
// group without a route, a local address no interface holds).
inline bool carryingInterface(int fd, char (&name)[InterfaceNameBytes]) {
    name[0] = '\0';
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    if (fd < 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0 || bound.sin_family != AF_INET)
        return false;
    const in_addr_t address = bound.sin_addr.s_addr;
    if (address == htonl(INADDR_ANY)) return true;
    if ((ntohl(address) >> 28) == 0xE) return routeInterface(address, name);
    return addressInterface(address, name);
}

}  // namespace UDP
