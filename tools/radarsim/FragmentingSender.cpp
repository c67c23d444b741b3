/*
 * Builds the IPv4 packets of a UDP datagram byte by byte and writes them to a raw socket. The
 * constructor settles whether the destination may be used and fills in the header fields that stay
 * the same; each send() then changes only the identification, has ipFragments cut the datagram up
 * and passes the pieces on in order. The two counters cover the sender's whole life.
 */
#include "FragmentingSender.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "NetworkIsolation.hpp"
#include "UdpSender.hpp"

namespace radarsim {

namespace {
constexpr std::size_t IpHeaderBytes = 20, UdpHeaderBytes = 8;
constexpr std::uint16_t MoreFragments = 0x2000;

void put16(std::uint8_t* at, std::uint16_t value) {
    at[0] = static_cast<std::uint8_t>(value >> 8);
    at[1] = static_cast<std::uint8_t>(value);
}
void put32(std::uint8_t* at, std::uint32_t value) {
    put16(at, static_cast<std::uint16_t>(value >> 16));
    put16(at + 2, static_cast<std::uint16_t>(value));
}

// Ones' complement sum of the header's 16-bit words, with the carries folded back in: 0x2A3F1
// becomes 0xA3F3, and its complement 0x5C0C is returned. The checksum field itself must still be 0
// when this runs.
std::uint16_t headerChecksum(const std::uint8_t* header) {
    std::uint32_t sum = 0;
    for (std::size_t k = 0; k < IpHeaderBytes; k += 2) sum += static_cast<std::uint32_t>(header[k] << 8 | header[k + 1]);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}
}  // namespace

std::vector<std::vector<std::uint8_t>> ipFragments(const FragmentHeader& header, const std::uint8_t* payload,
                                                   std::size_t length, std::size_t mtu) {
    // The IP payload: the UDP header, then the datagram.
    std::vector<std::uint8_t> udp(UdpHeaderBytes + length);
    put16(&udp[0], header.sourcePort);
    put16(&udp[2], header.destinationPort);
    // The length field has 16 bits, and an IPv4 packet holds at most 65535 bytes with its headers,
    // so `length` must not exceed 65507.
    put16(&udp[4], static_cast<std::uint16_t>(udp.size()));
    if (length) std::memcpy(&udp[UdpHeaderBytes], payload, length);
    // Offsets are sent in units of 8 bytes, so an MTU of 1000 gives 976 bytes, not 980. An MTU
    // below 28 would give 0 here, and the loop would not advance.
    const std::size_t perFragment = (mtu - IpHeaderBytes) / 8 * 8;
    std::vector<std::vector<std::uint8_t>> packets;
    for (std::size_t offset = 0; offset < udp.size(); offset += perFragment) {
        // The last fragment needs no rounding and may fill the MTU. With an MTU of 1000, 1956
        // bytes go out as 976 and 980, the second with offset field 122. The `break` below is
        // needed for this case: another step of 976 would still be inside the data and repeat its
        // last 4 bytes.
        const bool last = udp.size() - offset <= (mtu - IpHeaderBytes);
        const std::size_t data = last ? udp.size() - offset : perFragment;
        std::vector<std::uint8_t> packet(IpHeaderBytes + data);
        std::uint8_t* ip = packet.data();
        ip[0] = 0x45;  // version 4, 5 words of header
        put16(ip + 2, static_cast<std::uint16_t>(packet.size()));
        put16(ip + 4, header.id);
        put16(ip + 6, static_cast<std::uint16_t>((last ? 0 : MoreFragments) | offset / 8));
        ip[8] = header.ttl;
        ip[9] = IPPROTO_UDP;
        put32(ip + 12, header.source);
        put32(ip + 16, header.destination);
        // Comes after all the other header fields because it covers them; bytes 10 and 11 are
        // still 0 from the vector's initialisation.
        put16(ip + 10, headerChecksum(ip));
        std::memcpy(ip + IpHeaderBytes, &udp[offset], data);
        packets.push_back(std::move(packet));
        if (last) break;
    }
    return packets;
}

FragmentingSender::FragmentingSender(const std::string& address, std::uint16_t port, std::size_t mtu,
                                     bool allowVeth, bool allowRealNetwork)
    : mtu_(mtu) {
    // Both refusals come before the socket is opened: the destructor does not run when a
    // constructor throws, so a descriptor opened earlier would leak.
    sockaddr_in to{};
    to.sin_family = AF_INET;
    if (inet_pton(AF_INET, address.c_str(), &to.sin_addr) != 1)
        throw std::runtime_error("not an IPv4 address: " + address);
    const bool multicast = netcheck::isMulticastAddress(address);
    const bool isolated = netcheck::insideIsolatedNetwork();
    if (multicast && !isolated && !allowRealNetwork && !(allowVeth && netcheck::onlyVethAndLoopback()))
        throw std::runtime_error("refusing to send multicast to " + address +
                                 ": this namespace has an interface that could reach a real network. Run it "
                                 "through scripts/run-isolated.sh, pass --allow-veth in a namespace of veth ends "
                                 "that a test built, or --allow-real-network to send on the real network on "
                                 "purpose.");
    // IPPROTO_RAW: every packet written carries its own IP header (IP_HDRINCL is implied).
    fd_ = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_RAW);
    if (fd_ < 0)
        throw std::runtime_error(std::string("raw socket: ") + std::strerror(errno) +
                                 (errno == EPERM ? " (--fragment-mtu needs CAP_NET_RAW: run it as root, e.g. inside "
                                                   "scripts/run-isolated.sh)"
                                                 : ""));
    // Asks for 8 MiB. The result is ignored because a smaller buffer only makes it fill up sooner.
    int sendBuffer = 8 << 20;
    (void)::setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
    if (multicast && isolated && !allowRealNetwork) {
        in_addr loopback{};
        loopback.s_addr = htonl(INADDR_LOOPBACK);
        ::setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_IF, &loopback, sizeof loopback);
    }
    // Back to host byte order, since put32 writes the high byte first itself. `source` stays 0 for
    // the kernel to fill in.
    header_.destination = ntohl(to.sin_addr.s_addr);
    header_.destinationPort = port;
    header_.sourcePort = port;
    // A TTL of 1 keeps multicast on the local link, as routers do not forward it.
    header_.ttl = multicast ? 1 : 64;
    static_assert(sizeof destination_ >= sizeof to, "room for the destination address");
    std::memcpy(destination_, &to, sizeof to);
}

FragmentingSender::~FragmentingSender() {
    if (fd_ >= 0) ::close(fd_);
}

bool FragmentingSender::send(const void* bytes, std::size_t length, bool leaveOneOut) {
    // A new identification per datagram, never 0 (the kernel would choose one per fragment).
    header_.id = static_cast<std::uint16_t>(header_.id == 0xFFFF ? 1 : header_.id + 1);
    const auto packets = ipFragments(header_, static_cast<const std::uint8_t*>(bytes), length, mtu_);
    // The last fragment is the one left out: the first, with the UDP header, still arrives, so
    // the receiver's kernel holds the datagram until its reassembly time-out.
    const std::size_t toSend = leaveOneOut && packets.size() > 1 ? packets.size() - 1 : packets.size();
    // Stops at the first failure. Fragments already written stay counted in `sent_`, while
    // `leftOut_` is not raised for that datagram.
    for (std::size_t k = 0; k < toSend; ++k)
        if (!sendOne(packets[k])) return false;
    // Adds 1 when a fragment was left out, otherwise 0. A datagram that fits one packet is sent
    // whole even with `leaveOneOut`.
    leftOut_ += packets.size() - toSend;
    return true;
}

bool FragmentingSender::sendOne(const std::vector<std::uint8_t>& packet) {
    if (!netcheck::sendWithRetry(fd_, packet.data(), packet.size(), destination_)) return false;
    ++sent_;
    return true;
}

}  // namespace radarsim
