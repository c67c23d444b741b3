// Weather mode: INIT_PRI_WX and GET_WX_CIP cut CIPs out of the continuous stream.
#include "PacketTestSupport.hpp"

namespace md = matlab::data;
namespace ps = corvid::sdr::pulsetap;
using corvid::sdr::PacketLenInt16s;
using corvid::sdr::PriLenInt16s;
using matlabhost::testing::OutputCapture;
using packettest::consecutive;
using packettest::samplesMatch;
using packettest::scalar;
using packettest::sendPackets;

namespace {

// Tests here depend on what earlier calls left in the module: a packet taken for one command can
// still supply the start of the next CIP. Packets are numbered along the schedule, so expected
// data is written as a range of packet numbers.
class WeatherMode : public packettest::PulsetapTest {
protected:
    // Two outputs are asked for: outputs[0] is the status, 1 for a full CIP and 0 after giving up,
    // and outputs[1] holds the samples.
    std::vector<md::Array> getCip() { return call(ps::GET_WX_CIP, 2, {int16Array(ps::WxCipInt16s, 1)}); }
};

}  // namespace

TEST_F(WeatherMode, ThreeCipsFollowOnFromTheInitialPriWithoutAGap) {
    start();
    // The 80 packets split into 30 dropped by INIT_PRI_WX, 45 for three CIPs and 5 that stay
    // queued.
    sendPackets(port, radarsim::Schedule{}, 80);
    waitForQueue(80);

    OutputCapture capture;
    auto outputs = call(ps::INIT_PRI_WX, 2, {doubleArray(PriLenInt16s)});
    capture.stop();
    EXPECT_EQ(capture.out(), "MEX: Discarding data\nMEX: Looking for PRI marker \n");
    ASSERT_EQ(scalar(outputs[0]), 1.0);
    const md::TypedArray<double> pri(outputs[1]);
    for (std::size_t i = 0; i < PriLenInt16s; ++i)
        ASSERT_EQ(pri[i], radarsim::expectedSample(30, i)) << "first packet after the 30 dropped";

    // 15 packets per CIP, the first beginning with the PRI's packet. A CIP that ends with a
    // whole packet is complete at once: the next packet is the next CIP's.
    for (std::uint32_t k = 0; k < 3; ++k) {
        outputs = getCip();
        ASSERT_EQ(scalar(outputs[0]), 1.0) << "CIP " << k;
        const md::TypedArray<std::int16_t> cip(outputs[1]);
        // k = 0 expects packets 30 to 44, k = 1 expects 45 to 59 and k = 2 expects 60 to 74, so a
        // packet lost or repeated at a border shows up as a mismatch.
        EXPECT_TRUE(samplesMatch(&*cip.begin(), consecutive(30 + 15 * k, 15))) << "CIP " << k;
    }
    // Packet 30 leaves the queue once, for the PRI, and the first CIP reuses it; the three CIPs
    // therefore account for 45 packets, not 46.
    EXPECT_EQ(queued(), 80u - 30u - 45u);
}

// Without INIT_PRI_WX nothing is discarded, so the first CIP begins with packet 0. A CIP that
// times out has used up its five packets: the next must begin with packet 20 and not repeat 15 to
// 19.
TEST_F(WeatherMode, TimeOutAfterWholePacketsLeavesNothingToCarryOver) {
    start();
    sendPackets(port, radarsim::Schedule{}, 20);
    waitForQueue(20);
    auto outputs = getCip();  // packets 0..14
    ASSERT_EQ(scalar(outputs[0]), 1.0);
    EXPECT_TRUE(samplesMatch(&*md::TypedArray<std::int16_t>(outputs[1]).begin(), consecutive(0, 15)));

    const auto begin = std::chrono::steady_clock::now();
    outputs = getCip();  // 15..19, then silence
    EXPECT_GE(testsupport::secondsSince(begin), 5.0);
    ASSERT_EQ(scalar(outputs[0]), 0.0);
    const md::TypedArray<std::int16_t> partial(outputs[1]);
    EXPECT_TRUE(samplesMatch(&*partial.begin(), consecutive(15, 5)));
    // The ten packets that never came must read as zeros, from the first sample after the fifth
    // packet to the end of the CIP.
    for (std::size_t i = 5 * PacketLenInt16s; i < ps::WxCipInt16s; ++i) ASSERT_EQ(partial[i], 0) << i;

    sendPackets(port, radarsim::Schedule{20}, 15);
    waitForQueue(15);
    outputs = getCip();
    ASSERT_EQ(scalar(outputs[0]), 1.0);
    EXPECT_TRUE(samplesMatch(&*md::TypedArray<std::int16_t>(outputs[1]).begin(), consecutive(20, 15)))
        << "starts with the first sample of the next packet";
}

TEST_F(WeatherMode, GetCipWithNoTrafficGivesUpAfterFiveSecondsWithZerosAndSaysSo) {
    start();
    OutputCapture capture;
    const auto begin = std::chrono::steady_clock::now();
    const auto outputs = getCip();
    const double waited = testsupport::secondsSince(begin);
    capture.stop();
    EXPECT_GE(waited, 5.0);
    EXPECT_LT(waited, 7.0) << "a deadline on the clock, not a count of sleeps";
    EXPECT_EQ(scalar(outputs[0]), 0.0);
    for (std::int16_t v : md::TypedArray<std::int16_t>(outputs[1])) ASSERT_EQ(v, 0);
    EXPECT_NE(capture.err().find("[pulsetap] GET_WX_CIP gave up: no packet on 127.0.0.1:" + std::to_string(port) +
                                 " for 5.0"),
              std::string::npos)
        << capture.err();
    // 207840 is one whole CIP, 15 packets of 13856 samples.
    EXPECT_NE(capture.err().find("; status 0, 0 of 207840 samples, zeros after them\n"), std::string::npos);
}

TEST_F(WeatherMode, ACipEndingWithAWholePacketReturnsAtOnceAndTheNextGoesOn) {
    // The give-up limit is long: a CIP that waited for one packet more would come back
    // after it with status 0.
    module->giveUpWithoutPackets = std::chrono::seconds(60);
    start();
    // 30 of the 45 are dropped and the other 15 make exactly one CIP, so no sixteenth packet is
    // there to end a needless wait.
    sendPackets(port, radarsim::Schedule{}, 45);
    waitForQueue(45);
    {
        OutputCapture quiet;
        ASSERT_EQ(scalar(call(ps::INIT_PRI_WX, 2, {doubleArray(PriLenInt16s)})[0]), 1.0);  // packet 30
    }
    auto outputs = getCip();  // the PRI's packet 30 and 31 ... 44, the last ones queued
    ASSERT_EQ(scalar(outputs[0]), 1.0);
    EXPECT_TRUE(samplesMatch(&*md::TypedArray<std::int16_t>(outputs[1]).begin(), consecutive(30, 15)));
    EXPECT_EQ(queued(), 0u);
    sendPackets(port, radarsim::Schedule{45}, 15);
    waitForQueue(15);
    // This CIP must open with packet 45, which shows that the finished one left nothing behind.
    outputs = getCip();
    ASSERT_EQ(scalar(outputs[0]), 1.0);
    EXPECT_TRUE(samplesMatch(&*md::TypedArray<std::int16_t>(outputs[1]).begin(), consecutive(45, 15)));
}

TEST_F(WeatherMode, StartDropsTheCarryOverOfTheAcquisitionBefore) {
    start();
    // With 30 packets dropped and the last one taken for the PRI, packet 30 is now held only as
    // carry-over, no longer in the queue.
    sendPackets(port, radarsim::Schedule{}, 31);
    waitForQueue(31);
    {
        OutputCapture quiet;
        ASSERT_EQ(scalar(call(ps::INIT_PRI_WX, 2, {doubleArray(PriLenInt16s)})[0]), 1.0);  // packet 30 carried
    }
    stop();
    start();
    // Numbering from 1000 makes a leftover visible: had packet 30 survived the restart, the CIP
    // would hold it followed by 1000 to 1013.
    sendPackets(port, radarsim::Schedule{1000}, 15);
    waitForQueue(15);
    const auto outputs = getCip();
    ASSERT_EQ(scalar(outputs[0]), 1.0);
    EXPECT_TRUE(samplesMatch(&*md::TypedArray<std::int16_t>(outputs[1]).begin(), consecutive(1000, 15)))
        << "nothing from before STOP";
}

TEST_F(WeatherMode, InitPriWithNoTrafficGivesUpAndLeavesTheArray) {
    start();
    OutputCapture capture;
    const auto begin = std::chrono::steady_clock::now();
    // The fill of 2.5 tells an untouched array from a zeroed one. GET_WX_CIP, in contrast, returns
    // zeros when it gives up.
    const auto outputs = call(ps::INIT_PRI_WX, 2, {doubleArray(PriLenInt16s, 2.5)});
    const double waited = testsupport::secondsSince(begin);
    capture.stop();
    EXPECT_GE(waited, 5.0);
    EXPECT_LT(waited, 7.0);
    EXPECT_EQ(scalar(outputs[0]), 0.0);
    for (double v : md::TypedArray<double>(outputs[1])) ASSERT_EQ(v, 2.5);
    EXPECT_EQ(capture.out(), "MEX: Discarding data\nMEX: Looking for PRI marker \n");
}
