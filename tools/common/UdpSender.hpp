// A plain blocking UDP sender for our simulators and tests: unicast, or multicast out of
// the loopback interface with loop-back on, so that receivers on this machine see it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace netcheck {

// Sends one datagram on `fd` to `destination` (a sockaddr_in), retrying briefly while the
// kernel's send buffer is full (ENOBUFS, EAGAIN) or the call was interrupted. False when it
// could not be sent whole.
bool sendWithRetry(int fd, const void* bytes, std::size_t length, const void* destination);

class UdpSender {
public:
    // Throws std::runtime_error with the system's reason when the socket cannot be set up.
    // Multicast outside an isolated namespace is refused unless allowRealNetwork is true.
    UdpSender(const std::string& address, std::uint16_t port, bool allowRealNetwork = false);
    ~UdpSender();
    UdpSender(const UdpSender&) = delete;
    UdpSender& operator=(const UdpSender&) = delete;

    // Sends one datagram; retries briefly while the kernel's send buffer is full.
    // Returns false when the datagram could not be sent.
    bool send(const void* bytes, std::size_t length);

    bool multicast() const { return multicast_; }

private:
    int fd_ = -1;
    bool multicast_ = false;
    unsigned char destination_[16] = {};  // sockaddr_in
};

}  // namespace netcheck
