// Packet records and the simulator's schedule, which every other test relies on.
#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "EchoSamples.hpp"
#include "PacketTestSupport.hpp"

using corvid::sdr::TarnPacket;

TEST(TarnPacket, DefaultConstructionSetsTheHeaderDefaultsAndZeroNavigation) {
    auto packet = std::make_unique<TarnPacket>();
    EXPECT_EQ(packet->header.syncWord, 0xCAFEBEEFu);
    EXPECT_EQ(packet->header.subSequenceExpected, 1u);
    EXPECT_EQ(packet->imudata.systimenanos, 0u);
    // One element stands for each navigation array, at a different index each time.
    EXPECT_EQ(packet->imudata.ypr[0], 0.0f);
    EXPECT_EQ(packet->imudata.lle[1], 0.0f);
    EXPECT_EQ(packet->imudata.yprplatform[2], 0.0f);
}

// The three injections count fresh packets, not datagrams. After the 3rd fresh packet (0) the
// numbers 1 and 2 are skipped; the 2nd, 4th and 6th are sent twice; the 4th (3) is also followed
// by a 100-byte datagram with its number. So 7 fresh packets make 11 datagrams.
TEST(RadarSimulator, ScheduleInjectsGapsRepeatsAndWrongLengths) {
    radarsim::Schedule schedule;
    schedule.firstSeq = 4294967294u;
    schedule.gapEvery = 3;
    schedule.gapSize = 2;
    schedule.repeatEvery = 2;
    schedule.badLengthEvery = 4;
    schedule.badLength = 100;
    radarsim::PacketGenerator generator(schedule);
    struct Expected {
        std::uint32_t seq;
        std::size_t length;
    };
    // fresh packets: 4294967294, 4294967295, 0, (gap of 2) 3, 4, 5, (gap) 8
    const Expected expected[] = {{4294967294u, 27840}, {4294967295u, 27840}, {4294967295u, 27840},
                                 {0, 27840},          {3, 27840},          {3, 27840},
                                 {3, 100},            {4, 27840},          {5, 27840},
                                 {5, 27840},          {8, 27840}};
    // The order matters: the generator moves on with each next(), so the table lists a packet,
    // then its repeat, then the wrong length.
    for (const Expected& e : expected) {
        const radarsim::Datagram d = generator.next();
        EXPECT_EQ(d.sequenceNumber, e.seq);
        EXPECT_EQ(d.length, e.length);
        EXPECT_EQ(d.isPacket, e.length == 27840);
        // The bytes are read as a TarnPacket only when the datagram is long enough to hold one;
        // for the short one the number comes from the Datagram alone.
        if (d.isPacket) {
            EXPECT_EQ(static_cast<const TarnPacket*>(d.bytes)->header.sequenceNumber, e.seq);
        }
    }
}

// What the tests read from the samples: packet after packet the stream is one ramp that
// steps by 1 (wrapping at 16 bits), also where the 32-bit sequence number wraps; a sample
// names its packet within 2048 consecutive ones; expectedSample and expectedNavigation
// predict what the packets carry.
TEST(RadarSimulator, SamplesFormOneRampThatNamesThePacket) {
    auto packet = std::make_unique<TarnPacket>();
    std::vector<std::int16_t> firstSamples;
    std::uint16_t previous = 0;
    // Runs 2049 packets, one more than the period, so that the last should begin like the first.
    for (std::uint64_t k = 0; k <= 2048; ++k) {
        // The sum is made in 64 bits and then cut to 32: k = 999 gives 4294967295, k = 1000 gives
        // 0 and k = 2048 gives 1048.
        const std::uint32_t n = static_cast<std::uint32_t>(4294967296ull - 1000 + k);  // wraps at k = 1000
        radarsim::fillPacket(*packet, n);
        ASSERT_EQ(packet->header.sequenceNumber, n);
        for (std::size_t i = 0; i < corvid::sdr::PacketLenInt16s; ++i) {
            // Compared as unsigned, so the step from 32767 to -32768 is an ordinary 32767 to
            // 32768, and 65535 + 1 is cast back to 0.
            const std::uint16_t sample = static_cast<std::uint16_t>(packet->data[i]);
            // Only the very first sample has no predecessor. At i = 0 of later packets, previous
            // is the last sample of the packet before, which checks the ramp across the packet
            // boundary.
            if (k != 0 || i != 0) {
                ASSERT_EQ(sample, static_cast<std::uint16_t>(previous + 1)) << "packet " << n << " sample " << i;
            }
            ASSERT_EQ(packet->data[i], radarsim::expectedSample(n, i)) << "packet " << n << " sample " << i;
            previous = sample;
        }
        const radarsim::Navigation nav = radarsim::expectedNavigation(n);
        ASSERT_EQ(packet->imudata.ypr[0], nav.yaw);
        ASSERT_EQ(packet->imudata.ypr[1], nav.elevation);
        ASSERT_EQ(packet->imudata.lle[0], nav.latitude);
        ASSERT_EQ(packet->imudata.lle[1], nav.longitude);
        ASSERT_EQ(packet->imudata.systimenanos, nav.systimenanos);
        firstSamples.push_back(packet->data[0]);
    }
    // A packet holds 13856 samples, and 2048 * 13856 = 433 * 65536, so the 16-bit ramp is back at
    // its start after 2048 packets.
    EXPECT_EQ(firstSamples.front(), firstSamples.back()) << "the names repeat after 2048 packets";
    // The last entry repeats the first by design; left in, it would be found as a duplicate below.
    firstSamples.pop_back();
    // Sorting brings equal values together, which adjacent_find needs to detect them.
    std::sort(firstSamples.begin(), firstSamples.end());
    EXPECT_EQ(std::adjacent_find(firstSamples.begin(), firstSamples.end()), firstSamples.end())
        << "two of 2048 consecutive packets begin alike";
    EXPECT_NE(radarsim::expectedNavigation(7).yaw, radarsim::expectedNavigation(8).yaw);
    EXPECT_NE(radarsim::expectedNavigation(7).latitude, radarsim::expectedNavigation(8).latitude);
}

// A separate EchoGenerator predicts the samples from the packet number alone, so the packets sent
// must match it byte for byte.
TEST(RadarSimulator, EchoModeSendsTheEchoScenePacketByPacket) {
    radarsim::Schedule schedule;
    schedule.firstSeq = 41;
    schedule.mode = radarsim::SampleMode::Echoes;
    radarsim::PacketGenerator generator(schedule);
    const radarsim::EchoGenerator echoes;
    std::vector<std::int16_t> expected(corvid::sdr::PacketLenInt16s);
    for (std::uint32_t n = 41; n < 44; ++n) {
        const radarsim::Datagram d = generator.next();
        // Must stop the test on a mismatch, since the memcpy below writes d.length bytes into one
        // TarnPacket.
        ASSERT_EQ(d.length, corvid::sdr::TarnPacketBytes);
        auto packet = std::make_unique<corvid::sdr::TarnPacket>();
        std::memcpy(static_cast<void*>(packet.get()), d.bytes, d.length);
        EXPECT_EQ(packet->header.sequenceNumber, n);
        EXPECT_EQ(packet->imudata.ypr[0], radarsim::expectedNavigation(n).yaw) << "navigation as in Counting mode";
        echoes.fill(n, expected.data());
        EXPECT_EQ(std::memcmp(packet->data, expected.data(), sizeof packet->data), 0) << "packet " << n;
        // A packet carries two PRIs, numbered 2n and 2n + 1; the second one of packet 41 is PRI
        // 83.
        EXPECT_EQ(radarsim::priIndexOf(packet->data + corvid::sdr::PriLenInt16s), 2 * n + 1);
    }
    auto packet = std::make_unique<corvid::sdr::TarnPacket>();
    // Called this way, fillPacket refuses Echoes mode with an exception.
    EXPECT_THROW(radarsim::fillPacket(*packet, 1, radarsim::SampleMode::Echoes), std::invalid_argument);
}
