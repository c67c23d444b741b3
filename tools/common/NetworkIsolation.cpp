#include "NetworkIsolation.hpp"

#include <arpa/inet.h>
#include <net/if.h>

#include <cstring>

namespace netcheck {

bool insideIsolatedNetwork() {
    // sysfs would still list the host's interfaces after unshare -n; if_nameindex asks
    // the kernel about this process's own namespace.
    struct if_nameindex* interfaces = if_nameindex();
    if (!interfaces) return false;
    bool onlyLoopback = true;
    bool sawLoopback = false;
    for (auto* entry = interfaces; entry->if_index != 0; ++entry) {
        if (std::strcmp(entry->if_name, "lo") == 0)
            sawLoopback = true;
        else
            onlyLoopback = false;
    }
    if_freenameindex(interfaces);
    return onlyLoopback && sawLoopback;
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
