// Which network interface a bound UDP socket's datagrams come in by, so that the figures of
// that interface (src/net/KernelDrops.hpp) can stand beside the socket's own:
//  - bound to a multicast group: the interface the routing table names for the group. A
//    join that names no card joins there (the kernel looks the group up as an output
//    route), so that is where the group's datagrams arrive.
//  - bound to one local address: the interface that holds the address.
//  - bound to the wildcard address: any interface; the name is empty ("every interface").
// A caller that joined on a card it named passes that card instead (ReceiveCounters::opened).
//
// Control thread, at START. Asks the kernel of the caller's own network namespace through
// src/net/NetworkInterface.hpp (a netlink route query answered at once or given up after
// 1 s; getifaddrs), never sysfs. Allocates; never throws.
#pragma once

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "net/NetworkInterface.hpp"

namespace UDP {

constexpr std::size_t InterfaceNameBytes = IF_NAMESIZE;

// The interface datagrams for the bound socket `fd` come in by (see the top of this file);
// name empty: every interface. False when it cannot be told (a foreign socket, a group
// without a route, a local address no interface holds).
inline bool carryingInterface(int fd, char (&name)[InterfaceNameBytes]) {
    name[0] = '\0';
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    if (fd < 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0 || bound.sin_family != AF_INET)
        return false;
    if (bound.sin_addr.s_addr == htonl(INADDR_ANY)) return true;
    if ((ntohl(bound.sin_addr.s_addr) >> 28) == 0xE) return ::if_indextoname(detail::routeOutputIndex(bound.sin_addr), name);
    char dotted[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &bound.sin_addr, dotted, sizeof dotted);
    for (const NetworkInterface& card : networkInterfaces())
        if (hasAddress(card, dotted)) {
            std::strncpy(name, card.name.c_str(), InterfaceNameBytes - 1);
            name[InterfaceNameBytes - 1] = '\0';
            return true;
        }
    return false;
}

}  // namespace UDP
