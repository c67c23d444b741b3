// The kernel's counts of what it dropped on a datagram's way in, from the three places a
// datagram is lost before a receiver sees it:
//  - at the socket: the `drops` column of /proc/net/udp for one UDP socket (a full receive
//    buffer, a bad checksum). The count starts at 0 for every new socket and disappears
//    with the socket, so a caller that wants the figure after the close must read it before.
//  - in IP reassembly: ReasmFails and ReasmTimeout of the Ip lines of /proc/net/snmp, for
//    the whole network namespace (a datagram longer than the link's MTU travels in
//    fragments; one fragment lost, and the kernel gives the datagram up).
//  - at an interface: the receive errs and drop columns of its /proc/net/dev line (frames
//    the card or its driver could not deliver: a full ring, no buffer, a bad frame).
// None needs a socket option, so the receive path stays exactly as it is.
//
// Every /proc/net file shows the reading process's own network namespace (every thread of
// one process shares it); sysfs (/sys/class/net) may show the host's after `unshare -n`, so
// it is not read. Any thread. Neither throws nor allocates beyond the stdio stream of one
// read; a read takes a few hundred microseconds at most.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace UDP {

// The inode number that names the socket behind `fd` in /proc/net/udp; 0 when `fd` is no
// open socket.
inline std::uint64_t socketInode(int fd) {
    struct stat status {};
    if (fd < 0 || ::fstat(fd, &status) != 0 || !S_ISSOCK(status.st_mode)) return 0;
    return static_cast<std::uint64_t>(status.st_ino);
}

// The drops column of the /proc/net/udp line of the socket with `inode`; -1 when no line
// has that inode (the socket is closed, or lives in another namespace) or the file cannot
// be read.
inline std::int64_t kernelDropsForInode(std::uint64_t inode, const char* table = "/proc/net/udp") {
    if (inode == 0) return -1;
    // "e": close-on-exec, since the worker reads it while the host may start a process.
    std::FILE* file = std::fopen(table, "re");
    if (!file) return -1;
    std::int64_t drops = -1;
    // Columns: sl local rem st tx:rx tr:when retrnsmt uid timeout inode ref pointer drops.
    // A line is about 130 characters; the header line does not parse and is skipped.
    char line[512];
    while (drops < 0 && std::fgets(line, sizeof line, file)) {
        std::uint64_t lineInode = 0;
        unsigned long long lineDrops = 0;
        if (std::sscanf(line, " %*s %*s %*s %*s %*s %*s %*s %*s %*s %" SCNu64 " %*s %*s %llu", &lineInode,
                        &lineDrops) == 2 &&
            lineInode == inode)
            drops = static_cast<std::int64_t>(lineDrops);
    }
    std::fclose(file);
    return drops;
}

// Both steps at once, for a socket that is open now.
inline std::int64_t kernelDropsForSocket(int fd) { return kernelDropsForInode(socketInode(fd)); }

// What the IP layer of this namespace gave up reassembling, as two running totals.
struct ReassemblyCounts {
    std::int64_t failed = -1;    // ReasmFails: datagrams (and refused fragments) given up
    std::int64_t timedOut = -1;  // ReasmTimeout: of those, datagrams whose fragments did not all come in time
};

// The two counts from the Ip lines of /proc/net/snmp (a line of names, then one of values);
// -1 each when the file cannot be read or has no such column.
inline ReassemblyCounts reassemblyCounts(const char* table = "/proc/net/snmp") {
    ReassemblyCounts counts;
    std::FILE* file = std::fopen(table, "r");
    if (!file) return counts;
    char names[1024], values[1024];
    bool found = false;
    while (!found && std::fgets(names, sizeof names, file))
        found = std::strncmp(names, "Ip: ", 4) == 0 && std::fgets(values, sizeof values, file) &&
                std::strncmp(values, "Ip: ", 4) == 0;
    std::fclose(file);
    if (!found) return counts;
    // Walk both lines column by column: names and values are separated by single spaces.
    char* nameSaved = nullptr;
    char* valueSaved = nullptr;
    char* name = strtok_r(names + 4, " \n", &nameSaved);
    char* value = strtok_r(values + 4, " \n", &valueSaved);
    for (; name && value; name = strtok_r(nullptr, " \n", &nameSaved), value = strtok_r(nullptr, " \n", &valueSaved)) {
        char* end = nullptr;
        const long long number = std::strtoll(value, &end, 10);
        if (*end || number < 0) continue;
        if (std::strcmp(name, "ReasmFails") == 0) counts.failed = number;
        if (std::strcmp(name, "ReasmTimeout") == 0) counts.timedOut = number;
    }
    return counts;
}

// The receive errs + drop columns of interface `name` in /proc/net/dev (the drop column is
// the driver's rx_dropped plus rx_missed_errors, a full ring among them); an empty `name`
// sums every interface of the namespace. -1 when the file cannot be read or has no such
// interface.
inline std::int64_t interfaceReceiveDrops(const char* name, const char* table = "/proc/net/dev") {
    std::FILE* file = std::fopen(table, "r");
    if (!file) return -1;
    std::int64_t drops = -1;
    char line[512];
    // "  eth0: bytes packets errs drop fifo frame compressed multicast | transmit ...";
    // the two header lines have no colon before their first '|' and are skipped.
    while (std::fgets(line, sizeof line, file)) {
        char* colon = std::strchr(line, ':');
        const char* bar = std::strchr(line, '|');
        if (!colon || (bar && bar < colon)) continue;
        *colon = '\0';
        const char* lineName = line + std::strspn(line, " ");
        if (name[0] && std::strcmp(lineName, name) != 0) continue;
        unsigned long long errs = 0, drop = 0;
        if (std::sscanf(colon + 1, " %*s %*s %llu %llu", &errs, &drop) != 2) continue;
        drops = (drops < 0 ? 0 : drops) + static_cast<std::int64_t>(errs + drop);
        if (name[0]) break;
    }
    std::fclose(file);
    return drops;
}

}  // namespace UDP
