// The kernel's count of datagrams it dropped for one UDP socket (a full receive buffer, a
// bad checksum), read from the `drops` column of /proc/net/udp. The receive path needs no
// socket option for it, so it stays exactly as it is.
//
// /proc/net/udp lists the sockets of the reading process's network namespace only: read it
// from the namespace the socket lives in (every thread of one process shares it). The count
// starts at 0 for every new socket and disappears with the socket, so a caller that wants
// the figure after the close must read it before.
//
// Any thread. Neither throws nor allocates beyond the stdio stream of one read; a read takes
// a few hundred microseconds (the file has one line per UDP socket of the namespace).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>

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

}  // namespace UDP
