/*
 * Peels a captured frame layer by layer down to its UDP payload, or names the reason there is
 * none. take() strips the link header, ip() picks the version, ipv4() or ipv6() checks lengths and
 * protocol, and udp() compares the port. Each step makes sure the bytes it reads are there first.
 * Fragments wait in fragments_ until their datagram is whole, and the joined payload then lives in
 * reassembled_; other payloads point into the frame's own bytes, which must last as long as the
 * Outcome is used.
 */
#include "UdpFrames.hpp"

#include <pcap/dlt.h>

namespace radarsim {

namespace {

std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }
std::uint32_t be32(const std::uint8_t* p) {
    // Each byte is widened before the shift: a plain uint8_t is promoted to int, where 128 << 24
    // does not fit.
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

constexpr std::uint16_t EtherIpv4 = 0x0800, EtherIpv6 = 0x86DD;
constexpr std::uint16_t EtherVlan = 0x8100, EtherQinQ = 0x88A8;
constexpr std::uint8_t ProtocolUdp = 17;
constexpr std::size_t EthernetHeader = 14, VlanTag = 4, CookedHeader = 16, Cooked2Header = 20,
                      LoopbackHeader = 4, Ipv4MinHeader = 20, Ipv6Header = 40, UdpHeader = 8;

UdpFrames::Outcome fate(FrameFate f) {
    UdpFrames::Outcome o;
    o.fate = f;
    return o;
}

}  // namespace

bool UdpFrames::knowsLinkType(int linkType) {
    switch (linkType) {
    case DLT_EN10MB:
    case DLT_LINUX_SLL:
    case DLT_LINUX_SLL2:
    case DLT_RAW:
    case DLT_IPV4:
    case DLT_IPV6:
    case DLT_NULL:
    case DLT_LOOP:
        return true;
    default:
        return false;
    }
}

UdpFrames::Outcome UdpFrames::take(const CapturedFrame& frame) {
    if (!knowsLinkType(linkType_)) return fate(FrameFate::ForeignLink);
    if (frame.captured < frame.wire) return fate(FrameFate::Truncated);
    const std::uint8_t* p = frame.bytes;
    std::size_t n = frame.captured;
    std::uint16_t etherType = 0;
    switch (linkType_) {
    case DLT_EN10MB: {
        if (n < EthernetHeader) return fate(FrameFate::Damaged);
        etherType = be16(p + 12);
        std::size_t header = EthernetHeader;
        // Each tag puts 4 bytes before the real type: with one tag the type is read at byte 16 and
        // the header grows from 14 to 18. A frame that ends inside a tag leaves the loop with a
        // tag type still in hand and counts as Damaged.
        while ((etherType == EtherVlan || etherType == EtherQinQ) && n >= header + VlanTag) {
            etherType = be16(p + header + 2);
            header += VlanTag;
        }
        if (etherType == EtherVlan || etherType == EtherQinQ) return fate(FrameFate::Damaged);
        p += header;
        n -= header;
        break;
    }
    case DLT_LINUX_SLL:
        if (n < CookedHeader) return fate(FrameFate::Damaged);
        etherType = be16(p + 14);
        p += CookedHeader;
        n -= CookedHeader;
        break;
    case DLT_LINUX_SLL2:
        if (n < Cooked2Header) return fate(FrameFate::Damaged);
        etherType = be16(p);
        p += Cooked2Header;
        n -= Cooked2Header;
        break;
    case DLT_NULL:
    case DLT_LOOP:
        // The address family's number differs by system and byte order: the IP header says it.
        if (n < LoopbackHeader) return fate(FrameFate::Damaged);
        return ip(p + LoopbackHeader, n - LoopbackHeader);
    default:  // raw IP
        return ip(p, n);
    }
    if (etherType != EtherIpv4 && etherType != EtherIpv6) return fate(FrameFate::NotUdp);
    return ip(p, n);
}

UdpFrames::Outcome UdpFrames::ip(const std::uint8_t* p, std::size_t n) {
    if (n < 1) return fate(FrameFate::Damaged);
    // The version nibble decides, not the link type or the EtherType.
    switch (p[0] >> 4) {
    case 4: return ipv4(p, n);
    case 6: return ipv6(p, n);
    default: return fate(FrameFate::Damaged);
    }
}

UdpFrames::Outcome UdpFrames::ipv4(const std::uint8_t* p, std::size_t n) {
    if (n < Ipv4MinHeader) return fate(FrameFate::Damaged);
    // The low nibble counts 32-bit words: 0x45 means 5 * 4 = 20 bytes.
    const std::size_t header = static_cast<std::size_t>(p[0] & 0x0F) * 4;
    const std::size_t total = be16(p + 2);
    // Ethernet pads short frames: the IP total length, not the frame, says where the datagram ends.
    if (header < Ipv4MinHeader || total < header || total > n) return fate(FrameFate::Damaged);
    if (p[9] != ProtocolUdp) return fate(FrameFate::NotUdp);
    const std::uint16_t flags = be16(p + 6);
    const bool more = (flags & 0x2000) != 0;
    // Offsets count units of 8 bytes: a field of 0x20B9 has More Fragments set and an offset of
    // 185 * 8 = 1480.
    const std::size_t offset = static_cast<std::size_t>(flags & 0x1FFF) * 8;
    if (!more && offset == 0) return udp(p + header, total - header, 1);
    // The UDP header travels at the start of the datagram, so the port is not known until the
    // whole is joined; fragments for other ports are held as well.
    IpFragments::Result r =
        fragments_.add(be32(p + 12), be32(p + 16), be16(p + 4), p[9], offset, more, p + header, total - header);
    if (!r.complete) return fate(FrameFate::Held);
    // Moved into a member because r ends with this call while the Outcome still points at the
    // bytes.
    reassembled_ = std::move(r.payload);
    return udp(reassembled_.data(), reassembled_.size(), r.frames);
}

UdpFrames::Outcome UdpFrames::ipv6(const std::uint8_t* p, std::size_t n) {
    if (n < Ipv6Header) return fate(FrameFate::Damaged);
    const std::size_t payload = be16(p + 4);
    if (Ipv6Header + payload > n) return fate(FrameFate::Damaged);
    // Extension headers (fragments among them) are not followed: such frames count as not UDP.
    if (p[6] != ProtocolUdp) return fate(FrameFate::NotUdp);
    return udp(p + Ipv6Header, payload, 1);
}

UdpFrames::Outcome UdpFrames::udp(const std::uint8_t* p, std::size_t n, std::size_t frames) {
    Outcome o;
    // Set before the checks, so a Damaged or OtherPort result also accounts for all its fragments.
    o.frames = frames;
    if (n < UdpHeader || be16(p + 4) < UdpHeader || be16(p + 4) > n) {
        o.fate = FrameFate::Damaged;
        return o;
    }
    if (be16(p + 2) != port_) {
        o.fate = FrameFate::OtherPort;
        o.port = be16(p + 2);
        return o;
    }
    o.fate = FrameFate::Datagram;
    o.payload = p + UdpHeader;
    o.length = be16(p + 4) - UdpHeader;
    return o;
}

}  // namespace radarsim
