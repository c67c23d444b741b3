// radarsim --fragment-mtu's fragments: what a receiver's kernel needs to put them back
// together (sizes within the MTU, offsets in 8-byte units, the More Fragments flag, one
// identification, a valid header checksum), checked by reassembling them with radarsim's
// own reassembly (the one --replay uses) back into the UDP datagram.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "FragmentingSender.hpp"
#include "IpFragments.hpp"

namespace {

std::uint16_t get16(const std::uint8_t* at) { return static_cast<std::uint16_t>(at[0] << 8 | at[1]); }

struct Case {
    std::size_t length, mtu, fragments;
};

TEST(FragmentingSender, FragmentsReassembleIntoTheDatagramAtEveryMtu) {
    const Case cases[] = {
        {27840, 9000, 4},    // a radar packet on a jumbo-frame link
        {27840, 1500, 19},   // on an Ethernet link
        {27840, 27868, 1},   // the whole IP datagram fits exactly: one unfragmented packet
        {27840, 27867, 2},   // one byte less: two
        {27840, 65535, 1},
        {0, 28, 1},          // the UDP header alone fills the smallest fragment
        {100, 28, 14},       // 8 data bytes per fragment
        {100, 35, 13},       // 15 data bytes round down to 8, not up; the last takes 12
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("length " + std::to_string(c.length) + ", MTU " + std::to_string(c.mtu));
        std::vector<std::uint8_t> payload(c.length);
        for (std::size_t k = 0; k < c.length; ++k) payload[k] = static_cast<std::uint8_t>(k * 7 + 3);
        radarsim::FragmentHeader header;
        header.source = 0x0A000001;
        header.destination = 0xE000000A;
        header.sourcePort = 40000;
        header.destinationPort = 13251;
        header.id = 0x1234;
        const auto packets = radarsim::ipFragments(header, payload.data(), payload.size(), c.mtu);
        ASSERT_EQ(packets.size(), c.fragments);
        radarsim::IpFragments reassembly;
        radarsim::IpFragments::Result result;
        for (std::size_t k = 0; k < packets.size(); ++k) {
            const std::uint8_t* ip = packets[k].data();
            ASSERT_LE(packets[k].size(), c.mtu);
            EXPECT_EQ(get16(ip + 2), packets[k].size()) << "total length of fragment " << k;
            EXPECT_EQ(get16(ip + 4), 0x1234) << "one identification for every fragment";
            const bool more = get16(ip + 6) & 0x2000;
            EXPECT_EQ(more, k + 1 < packets.size()) << "More Fragments on all but the last";
            if (more) {
                EXPECT_EQ((packets[k].size() - 20) % 8, 0u) << "fragment " << k << " ends off an 8-byte unit";
            }
            std::uint32_t sum = 0;
            for (std::size_t b = 0; b < 20; b += 2) sum += get16(ip + b);
            while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
            EXPECT_EQ(sum, 0xFFFFu) << "header checksum of fragment " << k;
            if (packets.size() == 1) {
                EXPECT_EQ(get16(ip + 6), 0) << "a datagram that fits is no fragment";
                result.complete = true;
                result.payload.assign(ip + 20, ip + packets[k].size());
                break;
            }
            ASSERT_FALSE(result.complete) << "complete before its last fragment";
            result = reassembly.add(header.source, header.destination, header.id, ip[9],
                                    static_cast<std::size_t>(get16(ip + 6) & 0x1FFF) * 8, more, ip + 20,
                                    packets[k].size() - 20);
        }
        ASSERT_TRUE(result.complete);
        const std::vector<std::uint8_t>& udp = result.payload;
        ASSERT_EQ(udp.size(), 8 + c.length);
        EXPECT_EQ(get16(&udp[0]), 40000);
        EXPECT_EQ(get16(&udp[2]), 13251);
        EXPECT_EQ(get16(&udp[4]), 8 + c.length);
        EXPECT_EQ(get16(&udp[6]), 0) << "no UDP checksum";
        EXPECT_EQ(std::vector<std::uint8_t>(udp.begin() + 8, udp.end()), payload);
    }
}

}  // namespace
