// Packet records and the simulator's schedule, which every other test relies on.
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
    EXPECT_EQ(packet->imudata.ypr[0], 0.0f);
    EXPECT_EQ(packet->imudata.lle[1], 0.0f);
    EXPECT_EQ(packet->imudata.yprplatform[2], 0.0f);
}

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
    for (const Expected& e : expected) {
        const radarsim::Datagram d = generator.next();
        EXPECT_EQ(d.sequenceNumber, e.seq);
        EXPECT_EQ(d.length, e.length);
        EXPECT_EQ(d.isPacket, e.length == 27840);
        if (d.isPacket) {
            EXPECT_EQ(static_cast<const TarnPacket*>(d.bytes)->header.sequenceNumber, e.seq);
        }
    }
}

TEST(RadarSimulator, SamplesCountThroughTheStream) {
    auto packet = std::make_unique<TarnPacket>();
    radarsim::fillPacket(*packet, 7);
    EXPECT_EQ(packet->data[0], static_cast<std::int16_t>((7 * 13856) % 65536 - 65536));
    EXPECT_EQ(radarsim::expectedSample(7, 13855) + 1, radarsim::expectedSample(8, 0));
    EXPECT_EQ(packet->imudata.ypr[0], radarsim::expectedNavigation(7).yaw);
    EXPECT_EQ(packet->imudata.lle[0], radarsim::expectedNavigation(7).latitude);
}

TEST(RadarSimulator, EchoModeSendsTheEchoScenePacketByPacket) {
    radarsim::Schedule schedule;
    schedule.firstSeq = 41;
    schedule.mode = radarsim::SampleMode::Echoes;
    radarsim::PacketGenerator generator(schedule);
    const radarsim::EchoGenerator echoes;
    std::vector<std::int16_t> expected(corvid::sdr::PacketLenInt16s);
    for (std::uint32_t n = 41; n < 44; ++n) {
        const radarsim::Datagram d = generator.next();
        ASSERT_EQ(d.length, corvid::sdr::TarnPacketBytes);
        auto packet = std::make_unique<corvid::sdr::TarnPacket>();
        std::memcpy(static_cast<void*>(packet.get()), d.bytes, d.length);
        EXPECT_EQ(packet->header.sequenceNumber, n);
        EXPECT_EQ(packet->imudata.ypr[0], radarsim::expectedNavigation(n).yaw) << "navigation as in Counting mode";
        echoes.fill(n, expected.data());
        EXPECT_EQ(std::memcmp(packet->data, expected.data(), sizeof packet->data), 0) << "packet " << n;
        EXPECT_EQ(radarsim::priIndexOf(packet->data + corvid::sdr::PriLenInt16s), 2 * n + 1);
    }
    auto packet = std::make_unique<corvid::sdr::TarnPacket>();
    EXPECT_THROW(radarsim::fillPacket(*packet, 1, radarsim::SampleMode::Echoes), std::invalid_argument);
}
