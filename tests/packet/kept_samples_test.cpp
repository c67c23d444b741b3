// KeptCipSamples on its own: which kept samples go on across calls that give up, as a
// GET_UAS_CIP drives it (resumeInto, placeNext for each packet, keep on a give-up), with
// packets numbered by hand, and the CIP's navigation that goes on or is dropped with them.
// The same rule through real traffic: uas_test.cpp (KeptSamples).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "korv_mex/keptcipsamples.hpp"
#include "matlabhost/testing/ModuleHarness.hpp"

using corvid::sdr::pulsetap::CipNavigation;
using corvid::sdr::pulsetap::KeptCipSamples;
using matlabhost::testing::OutputCapture;

namespace {

constexpr std::size_t PacketSamples = 4, CipSamples = 5 * PacketSamples;
constexpr std::size_t NavigationPacket = 2;  // the CIP's packet whose navigation it returns

// One call: the samples resumed, then `packets` (numbers) placed; each packet's samples are
// its number (as int16), and so is its yaw. Gives up (keeps what it has) unless the CIP fills. Returns
// the CIP, how many of its samples are filled and its navigation.
struct Call {
    std::vector<std::int16_t> out = std::vector<std::int16_t>(CipSamples, -1);
    std::size_t filled = 0;
    CipNavigation navigation;
};

Call runCall(KeptCipSamples& kept, std::uint64_t& packetsTaken, const std::vector<std::uint32_t>& packets,
             const corvid::base::Messages& messages) {
    Call c;
    c.filled = kept.resumeInto(c.out.data(), packetsTaken, messages, c.navigation);
    for (std::uint32_t n : packets) {
        c.filled = kept.placeNext(n, c.filled, c.navigation);
        for (std::size_t i = 0; i < PacketSamples; ++i) c.out[c.filled + i] = static_cast<std::int16_t>(n);
        if (c.filled / PacketSamples + 1 == NavigationPacket)
            c.navigation = CipNavigation{float(std::int16_t(n)), 0, 0, 0, true};
        ++packetsTaken;
        kept.reportDropped(messages);
        c.filled += PacketSamples;
        if (c.filled == CipSamples) return c;
    }
    kept.keep(c.out.data(), c.filled, packetsTaken, c.navigation);
    return c;
}

struct Case {
    const char* name;
    std::vector<std::vector<std::uint32_t>> calls;  // packets of each call but the last
    std::uint64_t takenBetween;                     // packets another command took before the last call
    std::vector<std::uint32_t> last;                // packets of the last call
    std::vector<std::int16_t> cipPackets;           // the last call's CIP, by packet
    const char* line;                               // the drop line's reason ("" = none)
};
// The CIP's navigation is that of its second packet, whichever call took it.
float navigationOf(const Case& c) { return c.cipPackets[NavigationPacket - 1]; }

}  // namespace

TEST(KeptCipSamples, GoOnOnlyAsTheSameCip) {
    const corvid::base::Messages messages(false);
    const std::uint32_t top = 0xFFFFFFFFu;
    const Case cases[] = {
        {"follows on", {{7, 8}}, 0, {9, 10, 11}, {7, 8, 9, 10, 11}, ""},
        {"a call between that took nothing keeps them", {{7, 8}, {}}, 0, {9, 10, 11}, {7, 8, 9, 10, 11}, ""},
        {"resumed, more kept, then on", {{7}, {8, 9}}, 0, {10, 11}, {7, 8, 9, 10, 11}, ""},
        {"the counter wraps", {{top - 1, top}}, 0, {0, 1, 2}, {-2, -1, 0, 1, 2}, ""},
        {"another command took a packet", {{7, 8}}, 1, {10, 11, 12, 13, 14}, {10, 11, 12, 13, 14},
         "another command took packets since"},
        {"the next packet does not follow", {{7, 8}}, 0, {12, 13, 14, 15, 16}, {12, 13, 14, 15, 16},
         "packet 12 does not follow packet 8, the last of them"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeptCipSamples kept(CipSamples);
        std::uint64_t packetsTaken = 0;
        OutputCapture capture;
        for (const auto& packets : c.calls) runCall(kept, packetsTaken, packets, messages);
        packetsTaken += c.takenBetween;
        const Call last = runCall(kept, packetsTaken, c.last, messages);
        capture.stop();
        ASSERT_EQ(last.filled, CipSamples);
        for (std::size_t p = 0; p < c.cipPackets.size(); ++p)
            EXPECT_EQ(last.out[p * PacketSamples], c.cipPackets[p]) << "packet slot " << p;
        EXPECT_TRUE(kept.empty()) << "nothing kept after a whole CIP";
        EXPECT_TRUE(last.navigation.taken);
        EXPECT_EQ(last.navigation.yaw, navigationOf(c)) << "the navigation of the CIP's own packet";
        if (*c.line) {
            EXPECT_NE(capture.err().find(std::string("[pulsetap] GET_UAS_CIP: dropped 8 samples kept from an "
                                                     "unfinished CIP: ") + c.line + "\n"),
                      std::string::npos)
                << capture.err();
        } else {
            EXPECT_EQ(capture.err(), "");
        }
    }
}

TEST(KeptCipSamples, ClearDropsThemWithoutALine) {
    const corvid::base::Messages messages(false);
    KeptCipSamples kept(CipSamples);
    std::uint64_t packetsTaken = 0;
    runCall(kept, packetsTaken, {7, 8}, messages);
    ASSERT_EQ(kept.size(), 2 * PacketSamples);
    kept.clear();
    OutputCapture capture;
    const Call next = runCall(kept, packetsTaken, {9, 10, 11, 12, 13}, messages);
    capture.stop();
    EXPECT_EQ(next.out[0], 9);
    EXPECT_EQ(capture.err(), "");
}
