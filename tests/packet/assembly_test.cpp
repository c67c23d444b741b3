// PacketAssembly on packets held in memory, with a small geometry: what the module's own
// (a weather CIP of exactly 15 packets, UAS CIPs of 80) never shows through real traffic,
// the rest of a packet carried from one weather CIP into the next and a UAS CIP finished by
// a later call, each with the packets LAST_CIP names. The module's commands around it:
// uas_test.cpp, weather_test.cpp, last_cip_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "base/Messages.hpp"
#include "base/TakeOutcome.hpp"
#include "korv_mex/packetassembly.hpp"

namespace ps = corvid::sdr::pulsetap;
using corvid::base::TakeOutcome;
using corvid::sdr::TarnPacket;

namespace {

// Packets numbered from `first`: sample i of packet n is 10 n + i, its yaw n; each one's
// arrival stamp is 1000 + its place. Once none is left a take ends as a give-up.
class Packets {
public:
    void add(std::uint32_t first, std::size_t count) {
        for (std::uint32_t n = first; n < first + count; ++n) {
            std::unique_ptr<TarnPacket> packet(new TarnPacket());
            packet->header.sequenceNumber = n;
            packet->imudata.ypr[0] = static_cast<float>(n);
            for (std::size_t i = 0; i < 8; ++i) packet->data[i] = static_cast<std::int16_t>(10 * n + i);
            queued_.push_back(std::move(packet));
        }
    }
    corvid::base::Take<const TarnPacket> take() {
        if (next_ == queued_.size()) return {TakeOutcome::gaveUp, nullptr};
        return {TakeOutcome::record, queued_[next_].get()};
    }
    std::int64_t stamp() const { return 1000 + static_cast<std::int64_t>(next_); }
    void pop() { ++next_; }
    std::size_t taken() const { return next_; }

private:
    std::vector<std::unique_ptr<TarnPacket>> queued_;
    std::size_t next_ = 0;
};

std::vector<std::int16_t> samples(std::initializer_list<int> values) {
    return std::vector<std::int16_t>(values.begin(), values.end());
}

// LAST_CIP's packets: how many, the first and last number.
void expectSpan(const ps::PacketAssembly& assembly, std::uint64_t packets, std::uint32_t first, std::uint32_t last) {
    const ps::PacketSpan& span = assembly.lastCip.span;
    EXPECT_EQ(span.arrival.records, packets);
    EXPECT_EQ(span.firstSequence, first);
    EXPECT_EQ(span.lastSequence, last);
}

const corvid::base::Messages quiet(true);

// A small geometry: PRIs of 2 samples, packets of 4, weather CIPs of a packet and a half
// (so each carries half a packet over) after 1 dropped packet, UAS CIPs of `uasPackets`.
ps::Geometry smallGeometry(std::size_t uasPackets = 1, std::size_t uasNavigationPacket = 1) {
    ps::Geometry g;
    g.priSamples = 2;
    g.packetSamples = 4;
    g.wxCipSamples = 6;
    g.wxDiscardPackets = 1;
    g.uasCipPackets = uasPackets;
    g.uasNavigationPacket = uasNavigationPacket;
    return g;
}

}  // namespace

TEST(PacketAssembly, WeatherCipsShareThePacketThatEndsOneAndBeginsTheNext) {
    ps::PacketAssembly assembly(smallGeometry(), quiet);
    Packets packets;
    packets.add(1, 5);

    std::vector<double> pri(2, -1);
    ASSERT_TRUE(assembly.initPriWx(packets, pri.data()));
    EXPECT_EQ(pri, (std::vector<double>{20, 21})) << "packet 1 dropped, the PRI is packet 2's first";

    // Each CIP and LAST_CIP's packets after it (a CIP given up on leaves them as they were).
    struct Expected {
        std::vector<std::int16_t> cip;
        bool complete;
        std::uint64_t packets;
        std::uint32_t first, last;
    };
    const Expected cips[] = {
        {samples({20, 21, 22, 23, 30, 31}), true, 2, 2, 3},  // the PRI's packet, then half of packet 3
        {samples({32, 33, 40, 41, 42, 43}), true, 2, 3, 4},  // packet 3's rest; ends with packet 4
        {samples({50, 51, 52, 53, 0, 0}), false, 2, 3, 4},   // packet 5, then no more: zeros after
    };
    for (const Expected& e : cips) {
        std::vector<std::int16_t> cip(6, -1);
        const ps::CipOutcome outcome = assembly.getWxCip(packets, cip.data());
        EXPECT_EQ(cip, e.cip);
        EXPECT_EQ(outcome.complete, e.complete);
        EXPECT_EQ(outcome.filled, e.complete ? 6u : 4u);
        expectSpan(assembly, e.packets, e.first, e.last);
    }
    EXPECT_EQ(assembly.UDPRem.carried(), 0u) << "a CIP given up on carries nothing over";
    EXPECT_EQ(assembly.packetsTaken, 5u);
}

TEST(PacketAssembly, UasCipGivenUpOnIsFinishedByTheNextCallWithItsNavigation) {
    ps::PacketAssembly assembly(smallGeometry(3, 2), quiet);
    Packets packets;
    packets.add(7, 2);

    std::vector<std::int16_t> cip(12, -1);
    ps::CipOutcome outcome = assembly.getUasCip(packets, cip.data());
    EXPECT_FALSE(outcome.complete);
    EXPECT_EQ(outcome.filled, 8u);
    EXPECT_TRUE(outcome.navigation.taken) << "its navigation packet, the second, was among them";
    EXPECT_EQ(assembly.CIPworth.size(), 8u);

    packets.add(9, 1);
    std::fill(cip.begin(), cip.end(), -1);
    outcome = assembly.getUasCip(packets, cip.data());
    ASSERT_TRUE(outcome.complete);
    EXPECT_EQ(cip, samples({70, 71, 72, 73, 80, 81, 82, 83, 90, 91, 92, 93}));
    EXPECT_EQ(outcome.navigation.yaw, 8.0f) << "the navigation of packet 8, taken by the call before";
    EXPECT_EQ(outcome.last.yaw, 9.0f) << "the line's values are the last packet's";
    expectSpan(assembly, 3, 7, 9);
    EXPECT_TRUE(assembly.lastCip.fromKeptSamples);
    EXPECT_EQ(assembly.cipcount, 1u);
    EXPECT_EQ(assembly.pcount, 3u);
    EXPECT_TRUE(assembly.CIPworth.empty());
}

// The rest of a packet carried from one weather CIP goes on only into a CIP that takes the
// very next packet: when another command took packets in between, or an INIT_PRI_WX began
// the weather stream anew and gave up, the next CIP begins with a received packet, not
// with samples spliced across the packets it did not get.
TEST(PacketAssembly, CarriedWeatherSamplesAreNeverSplicedAcrossPacketsAnotherCommandTook) {
    struct Case {
        const char* between;
        std::vector<std::int16_t> next;  // the GET_WX_CIP after it
    };
    const Case cases[] = {
        // packets 1-2 dropped/carried by INIT_PRI_WX, the CIP is 2 and half of 3; the UAS CIP
        // takes 4: the next weather CIP begins with packet 5.
        {"GET_UAS_CIP", samples({50, 51, 52, 53, 60, 61})},
        // INIT_PRI_WX drops packet 4 and finds no more: nothing of packet 3 carries on.
        {"INIT_PRI_WX given up", samples({50, 51, 52, 53, 60, 61})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.between);
        ps::PacketAssembly assembly(smallGeometry(), quiet);
        Packets packets;
        packets.add(1, 3);
        std::vector<double> pri(2);
        ASSERT_TRUE(assembly.initPriWx(packets, pri.data()));
        std::vector<std::int16_t> cip(6, -1);
        ASSERT_TRUE(assembly.getWxCip(packets, cip.data()).complete);
        ASSERT_EQ(assembly.UDPRem.carried(), 2u) << "half of packet 3 carried";
        packets.add(4, 1);
        if (c.between == std::string("GET_UAS_CIP")) {
            std::vector<std::int16_t> uas(4);
            ASSERT_TRUE(assembly.getUasCip(packets, uas.data()).complete);
        } else {
            ASSERT_FALSE(assembly.initPriWx(packets, pri.data()));
        }
        packets.add(5, 2);
        std::fill(cip.begin(), cip.end(), -1);
        ASSERT_TRUE(assembly.getWxCip(packets, cip.data()).complete);
        EXPECT_EQ(cip, c.next);
        expectSpan(assembly, 2, 5, 6);
    }
}

// With no other command in between, the next CIP begins with the carried samples: the
// stream did not break.
TEST(PacketAssembly, CarriedWeatherSamplesGoOnWhenNoPacketWasTakenInBetween) {
    ps::PacketAssembly assembly(smallGeometry(), quiet);
    Packets packets;
    packets.add(1, 3);
    std::vector<double> pri(2);
    ASSERT_TRUE(assembly.initPriWx(packets, pri.data()));
    std::vector<std::int16_t> cip(6, -1);
    ASSERT_TRUE(assembly.getWxCip(packets, cip.data()).complete);
    packets.add(4, 1);
    ASSERT_TRUE(assembly.getWxCip(packets, cip.data()).complete);
    EXPECT_EQ(cip, samples({32, 33, 40, 41, 42, 43}));
}
