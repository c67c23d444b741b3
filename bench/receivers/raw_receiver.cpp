// Reference receivers for the receive-rate benchmark: the kernel path's own limit, with
// nothing of the modules in the way. Two loops, chosen with --mode:
//   recvmmsg: batches of up to 64 datagrams per system call, one copy per datagram into a
//             ring of records (the least work any receiver that keeps the data must do);
//   poll:     poll + recvfrom per datagram, one copy each, as a plain receiver would.
// It asks for its receive buffer the way the modules do (net/ReceiveBuffer.hpp), so that it
// holds the same buffer they hold, and its copy ring is touched (zero-filled) before the
// first datagram, so no page fault falls into the run. It counts what arrives and, for radar packets, what is missing by sequence number, and
// ends after --idle-ms without traffic (or --count datagrams). Output: one line of
// key=value pairs for the harness.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "net/ReceiveBuffer.hpp"

namespace {

struct Options {
    std::string mode = "recvmmsg";
    std::string address = "224.0.0.10";
    int port = 13251;
    std::size_t size = 27840;      // datagram length to accept
    long count = 0;                // stop after this many accepted (0: until idle)
    int idleMs = 2000;             // stop after this long without a datagram, once one came
    int firstWaitMs = 30000;       // how long to wait for the first datagram
    bool sequenced = true;         // radar packets carry a sequence number at offset 4
    int rcvbuf = 268435456;        // same kernel receive-buffer request as the packet build (0: none)
};

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string k = argv[i], v = argv[i + 1];
        if (k == "--mode") o.mode = v;
        else if (k == "--addr") o.address = v;
        else if (k == "--port") o.port = std::atoi(v.c_str());
        else if (k == "--size") o.size = std::strtoul(v.c_str(), nullptr, 10);
        else if (k == "--count") o.count = std::atol(v.c_str());
        else if (k == "--idle-ms") o.idleMs = std::atoi(v.c_str());
        else if (k == "--first-wait-ms") o.firstWaitMs = std::atoi(v.c_str());
        else if (k == "--sequenced") o.sequenced = v != "0";
        else if (k == "--rcvbuf") o.rcvbuf = std::atoi(v.c_str());
        else {
            std::fprintf(stderr, "raw_receiver: unknown option %s\n", k.c_str());
            std::exit(2);
        }
    }
    return o;
}

int openSocket(const Options& o) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
    // 0 keeps the kernel's default buffer, as a socket that never asks for one.
    if (o.rcvbuf > 0) UDP::requestReceiveBuffer(fd, o.rcvbuf);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<std::uint16_t>(o.port));
    inet_pton(AF_INET, o.address.c_str(), &local.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        std::perror("raw_receiver: bind");
        std::exit(1);
    }
    if ((ntohl(local.sin_addr.s_addr) >> 28) == 0xE) {
        ip_mreq join{};
        join.imr_multiaddr = local.sin_addr;
        join.imr_interface.s_addr = htonl(INADDR_ANY);
        if (setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join) != 0) {
            std::perror("raw_receiver: join");
            std::exit(1);
        }
    }
    return fd;
}

struct Tally {
    long received = 0, accepted = 0, wrongLength = 0;
    std::uint32_t firstSeq = 0, lastSeq = 0;
    long gaps = 0;
    std::chrono::steady_clock::time_point first, last;

    void take(const unsigned char* data, std::size_t length, std::size_t expected, bool sequenced) {
        ++received;
        last = std::chrono::steady_clock::now();
        if (received == 1) first = last;
        if (length != expected) {
            ++wrongLength;
            return;
        }
        if (sequenced) {
            std::uint32_t seq;
            std::memcpy(&seq, data + 4, sizeof seq);
            if (accepted == 0) firstSeq = seq;
            else if (seq != lastSeq + 1) ++gaps;
            lastSeq = seq;
        }
        ++accepted;
    }
};

}  // namespace

int main(int argc, char** argv) {
    const Options o = parse(argc, argv);
    const int fd = openSocket(o);
    std::printf("ready granted_rcvbuf=%d\n", UDP::grantedReceiveBuffer(fd));
    std::fflush(stdout);

    constexpr std::size_t ringSlots = 4096;
    constexpr int batch = 64;
    std::vector<unsigned char> ring(ringSlots * o.size);  // zero-filled: touched before the run
    std::vector<unsigned char> scratch(static_cast<std::size_t>(batch) * 65536);
    std::size_t slot = 0;
    Tally tally;

    auto store = [&](const unsigned char* data, std::size_t length) {
        tally.take(data, length, o.size, o.sequenced);
        if (length == o.size) {
            std::memcpy(&ring[slot * o.size], data, o.size);
            slot = (slot + 1) % ringSlots;
        }
    };

    std::vector<mmsghdr> messages(batch);
    std::vector<iovec> vectors(batch);
    for (int i = 0; i < batch; ++i) {
        vectors[i] = {&scratch[static_cast<std::size_t>(i) * 65536], 65536};
        messages[i].msg_hdr = {};
        messages[i].msg_hdr.msg_iov = &vectors[i];
        messages[i].msg_hdr.msg_iovlen = 1;
    }

    for (;;) {
        if (o.count > 0 && tally.accepted >= o.count) break;
        pollfd p{fd, POLLIN, 0};
        const int wait = tally.received == 0 ? o.firstWaitMs : o.idleMs;
        if (poll(&p, 1, wait) != 1) break;  // idle: the sender is done
        if (o.mode == "recvmmsg") {
            const int n = recvmmsg(fd, messages.data(), batch, MSG_DONTWAIT, nullptr);
            // Datagrams past --count (a batch can bring a sender's tail) are not counted.
            for (int i = 0; i < n && (o.count == 0 || tally.accepted < o.count); ++i)
                store(&scratch[static_cast<std::size_t>(i) * 65536], messages[i].msg_len);
        } else {
            const ssize_t n = recvfrom(fd, scratch.data(), 65536, 0, nullptr, nullptr);
            if (n > 0) store(scratch.data(), static_cast<std::size_t>(n));
        }
    }
    const double seconds = std::chrono::duration<double>(tally.last - tally.first).count();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    const long span = o.sequenced && tally.accepted > 0 ? static_cast<long>(tally.lastSeq - tally.firstSeq) + 1 : tally.accepted;
    std::printf("mode=%s received=%ld accepted=%ld wrong_length=%ld first_seq=%u last_seq=%u gaps=%ld missing=%ld "
                "seconds=%.3f rate=%.0f cpu_s=%.3f\n",
                o.mode.c_str(), tally.received, tally.accepted, tally.wrongLength, tally.firstSeq, tally.lastSeq,
                tally.gaps, span - tally.accepted, seconds, seconds > 0 ? (tally.accepted - 1) / seconds : 0.0, cpu);
    close(fd);
    return 0;
}
