// radarsim --fragment-mtu: sends each datagram as IPv4 fragments it builds itself, through
// a raw socket, as a link of that MTU would carry it, and can leave out one fragment of
// every Nth packet, so that a receiver's kernel gives that packet up in reassembly. The
// only way to lose one fragment on purpose: a UDP socket hands the whole datagram to the
// kernel, which fragments it and sends every piece.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace radarsim {

// The smallest MTU a fragment fits in (the IP header and 8 bytes of data) and the largest a
// link has.
constexpr std::size_t MinFragmentMtu = 28;
constexpr std::size_t MaxFragmentMtu = 65535;

// The fields of one UDP datagram's IP header that its fragments share; addresses and ports
// in host byte order. Source 0: the kernel fills in the address of the outgoing interface.
struct FragmentHeader {
    std::uint32_t source = 0, destination = 0;
    std::uint16_t sourcePort = 0, destinationPort = 0;
    std::uint16_t id = 0;  // the datagram's identification, the same in every fragment
    std::uint8_t ttl = 1;
};

// The IP packets (header and data) of one UDP datagram carrying `payload`, each at most
// `mtu` bytes: every fragment but the last carries a multiple of 8 data bytes, the first
// one the UDP header (checksum 0: none, which IPv4 allows). One packet when it fits the
// MTU whole. Pure; `mtu` from MinFragmentMtu to MaxFragmentMtu.
std::vector<std::vector<std::uint8_t>> ipFragments(const FragmentHeader& header, const std::uint8_t* payload,
                                                   std::size_t length, std::size_t mtu);

// Single-threaded: radarsim's sending loop.
class FragmentingSender {
public:
    // A raw IPv4 socket (needs CAP_NET_RAW: root, or root of a user namespace). Throws
    // std::runtime_error with the reason when it cannot be opened, and for multicast when
    // this namespace could reach a real network: only the loopback, or with `allowVeth` only
    // veth ends and bridges (a namespace a test built), or `allowRealNetwork`.
    FragmentingSender(const std::string& address, std::uint16_t port, std::size_t mtu, bool allowVeth,
                      bool allowRealNetwork);
    ~FragmentingSender();
    FragmentingSender(const FragmentingSender&) = delete;
    FragmentingSender& operator=(const FragmentingSender&) = delete;

    // Sends one datagram as fragments; `leaveOneOut`: all but its last fragment. False when
    // a fragment could not be sent (after brief retries while the send buffer is full).
    bool send(const void* bytes, std::size_t length, bool leaveOneOut);

    std::uint64_t fragmentsSent() const { return sent_; }
    std::uint64_t fragmentsLeftOut() const { return leftOut_; }

private:
    bool sendOne(const std::vector<std::uint8_t>& packet);

    int fd_ = -1;
    std::size_t mtu_;
    FragmentHeader header_;
    unsigned char destination_[16] = {};  // sockaddr_in
    std::uint64_t sent_ = 0, leftOut_ = 0;
};

}  // namespace radarsim
