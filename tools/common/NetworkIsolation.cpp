/*
 * Lists the interfaces of the process's own network namespace and judges from their names, or from
 * the drivers ethtool reports, whether the namespace is a closed one. Both checks answer false
 * when the kernel cannot be asked, so a failure reads as not isolated. The address test works on
 * the text alone and needs no socket.
 */
#include "NetworkIsolation.hpp"

#include <arpa/inet.h>
#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace netcheck {

bool insideIsolatedNetwork() {
    // sysfs would still list the host's interfaces after unshare -n; if_nameindex asks
    // the kernel about this process's own namespace.
    struct if_nameindex* interfaces = if_nameindex();
    if (!interfaces) return false;
    bool onlyLoopback = true;
    bool sawLoopback = false;
    // The list ends with an entry of index 0, so the index is tested before the name is read.
    for (auto* entry = interfaces; entry->if_index != 0; ++entry) {
        if (std::strcmp(entry->if_name, "lo") == 0)
            sawLoopback = true;
        else
            onlyLoopback = false;
    }
    if_freenameindex(interfaces);
    // An empty list leaves onlyLoopback true; sawLoopback is what turns the answer to false then.
    return onlyLoopback && sawLoopback;
}

namespace {
// The driver behind an interface name ("veth" for a veth end), or "" when it has none.
std::string driverOf(int fd, const char* name) {
    ethtool_drvinfo info{};
    info.cmd = ETHTOOL_GDRVINFO;
    ifreq request{};
    // Copies at most IFNAMSIZ - 1 characters, so the last byte of the zeroed request still ends
    // the name.
    std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
    request.ifr_data = reinterpret_cast<char*>(&info);
    if (::ioctl(fd, SIOCETHTOOL, &request) != 0) return "";
    return info.driver;
}
}  // namespace

bool onlyVethAndLoopback() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    struct if_nameindex* interfaces = if_nameindex();
    bool ok = interfaces != nullptr && fd >= 0;
    for (auto* e = interfaces; ok && e->if_index != 0; ++e) {
        if (std::strcmp(e->if_name, "lo") == 0) continue;
        const std::string driver = driverOf(fd, e->if_name);
        // An empty name from a failed query counts as a foreign driver, and the first false ends
        // the loop.
        ok = driver == "veth" || driver == "bridge";
    }
    if (interfaces) if_freenameindex(interfaces);
    if (fd >= 0) ::close(fd);
    return ok;
}

bool isMulticastAddress(const std::string& address) {
    in_addr parsed{};
    if (inet_pton(AF_INET, address.c_str(), &parsed) != 1) return false;
    return (ntohl(parsed.s_addr) >> 28) == 0xE;
}

const char* isolationSkipMessage() {
    return "multicast test skipped: not inside a private network namespace (run it through "
           "scripts/run-isolated.sh, as make test does)";
}

}  // namespace netcheck
