// Finds the UDP datagrams for one destination port in captured link-layer frames: Ethernet
// (with VLAN tags), Linux cooked captures (tcpdump -i any), raw IP and BSD loopback; IPv4
// (fragments put back together) and IPv6. Every other frame gets the reason it is skipped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "CaptureFile.hpp"
#include "IpFragments.hpp"

namespace radarsim {

// Why a frame gives no datagram to send. Counts are in frames, so they add up to the capture.
enum class FrameFate {
    Datagram,     // a UDP payload for the chosen port
    Held,         // an IPv4 fragment kept until its datagram is whole
    OtherPort,    // UDP to another destination port
    NotUdp,       // not UDP over IP: ARP, ICMP, TCP, IGMP, IPv6 fragments ...
    Truncated,    // captured length short of the wire length (a capture's snap length)
    Damaged,      // headers that contradict themselves or the frame's length
    ForeignLink,  // a link-layer type this reader does not know
};

// Single-threaded: one per replay.
class UdpFrames {
public:
    struct Outcome {
        FrameFate fate = FrameFate::NotUdp;
        std::size_t frames = 1;          // frames the fate stands for (a reassembled datagram: all its fragments)
        const std::uint8_t* payload = nullptr;  // Datagram: valid until the next take()
        std::size_t length = 0;
        std::uint16_t port = 0;                 // OtherPort: the datagram's destination port
    };

    UdpFrames(int linkType, std::uint16_t port) : linkType_(linkType), port_(port) {}

    // Decodes one frame; never throws for any bytes.
    Outcome take(const CapturedFrame& frame);

    // Fragments held for datagrams not yet whole, and those given up for room.
    std::size_t heldFrames() const { return fragments_.heldFrames(); }
    std::size_t abandonedFrames() const { return fragments_.abandonedFrames(); }

    // True for the link types take() decodes.
    static bool knowsLinkType(int linkType);

private:
    Outcome ip(const std::uint8_t* bytes, std::size_t length);
    Outcome ipv4(const std::uint8_t* bytes, std::size_t length);
    Outcome ipv6(const std::uint8_t* bytes, std::size_t length);
    Outcome udp(const std::uint8_t* bytes, std::size_t length, std::size_t frames);

    int linkType_;
    std::uint16_t port_;
    IpFragments fragments_;
    std::vector<std::uint8_t> reassembled_;
};

}  // namespace radarsim
