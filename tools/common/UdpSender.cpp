/*
 * Opens one IPv4 UDP socket per sender and sends each datagram to the address fixed at
 * construction. The constructor parses the address and settles whether multicast is allowed before
 * it creates the socket, so a refused address leaves nothing to close. Sending goes through a free
 * function that takes any descriptor and repeats the call only for errors that may pass.
 */
#include "UdpSender.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <chrono>
#include <thread>

#include "NetworkIsolation.hpp"

namespace netcheck {

UdpSender::UdpSender(const std::string& address, std::uint16_t port, bool allowRealNetwork) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    if (inet_pton(AF_INET, address.c_str(), &to.sin_addr) != 1)
        throw std::runtime_error("not an IPv4 address: " + address);
    multicast_ = isMulticastAddress(address);
    // The namespace is examined last, so unicast and explicitly allowed multicast skip the
    // interface listing.
    if (multicast_ && !allowRealNetwork && !insideIsolatedNetwork())
        throw std::runtime_error("refusing to send multicast to " + address +
                                 ": this process is not inside a private network namespace, so the "
                                 "datagrams could leave the machine. Run it through scripts/run-isolated.sh, "
                                 "or pass --allow-real-network to send on the real network on purpose.");
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd_ < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    // 8 << 20 is 8388608 bytes. The result is ignored because sending still works with a smaller
    // buffer.
    int sendBuffer = 8 << 20;
    (void)setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
    if (multicast_) {
        // A TTL of 1 keeps routers from forwarding the datagrams beyond the local network, even
        // when the real network is allowed.
        unsigned char loop = 1, ttl = 1;
        setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop);
        setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
        if (!allowRealNetwork) {
            in_addr loopback{};
            // Without a chosen interface the routing table would pick one; this pins multicast to
            // loopback.
            loopback.s_addr = htonl(INADDR_LOOPBACK);
            setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_IF, &loopback, sizeof loopback);
        }
    }
    static_assert(sizeof destination_ >= sizeof to, "room for the destination address");
    std::memcpy(destination_, &to, sizeof to);
}

UdpSender::~UdpSender() {
    if (fd_ >= 0) ::close(fd_);
}

bool sendWithRetry(int fd, const void* bytes, std::size_t length, const void* destination) {
    // 1000 attempts with waits of 50 microseconds block for at least 50 ms before giving up.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const ssize_t sent =
            ::sendto(fd, bytes, length, 0, static_cast<const sockaddr*>(destination), sizeof(sockaddr_in));
        // The length is cast to signed so that -1 compares as a failure; an empty datagram returns
        // 0 and counts as sent.
        if (sent == static_cast<ssize_t>(length)) return true;
        if (sent < 0 && (errno == ENOBUFS || errno == EAGAIN || errno == EINTR)) {
            std::this_thread::sleep_for(std::chrono::microseconds(50));
            continue;
        }
        return false;
    }
    return false;
}

bool UdpSender::send(const void* bytes, std::size_t length) { return sendWithRetry(fd_, bytes, length, destination_); }

}  // namespace netcheck
