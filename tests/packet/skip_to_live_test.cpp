// How far behind live the packet build is (DEBUG's secondsBehind, the CIP line) and the
// way back (SKIP_TO_LIVE), against real datagrams from the simulator.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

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
using Clock = std::chrono::steady_clock;

namespace {

class BehindLive : public packettest::PulsetapTest {
protected:
    // SKIP_TO_LIVE by name (it has no code); returns its line on standard error.
    std::string skip(const char* spelling = "SKIP_TO_LIVE") {
        OutputCapture capture;
        call(factory.createCharArray(spelling), 0);
        capture.stop();
        EXPECT_EQ(capture.out(), "");
        return capture.err();
    }
    std::vector<md::Array> getUasCip() { return call(ps::GET_UAS_CIP, 6, {int16Array(PriLenInt16s, 160)}); }
};

// The line for a skip of `dropped` packets whose oldest was received `lo` to `hi` seconds
// before the skip.
void expectSkipLine(const std::string& line, std::size_t dropped, double lo, double hi) {
    std::vector<std::string> m;
    ASSERT_TRUE(testsupport::readNumbers(line, "[pulsetap] SKIP_TO_LIVE: dropped %n packets, the oldest %n s old\n", m))
        << line;
    EXPECT_EQ(m[0], std::to_string(dropped));
    const double age = std::stod(m[1]);
    EXPECT_GE(age, lo - 0.05) << "printed to 0.1 s";
    EXPECT_LE(age, hi + 0.05);
}

}  // namespace

// A first batch, a pause, a second batch: the queue is as far behind as the first batch is
// old, not as the last datagram (secondsSinceLastDatagram); taking the first batch brings it
// to the second's age, taking everything to 0.
TEST_F(BehindLive, SecondsBehindIsTheAgeOfTheOldestQueuedPacket) {
    module->firstPacket = false;  // each INIT_PRI_UAS takes exactly one packet
    start();
    EXPECT_EQ(figure("secondsBehind"), 0) << "nothing queued yet";
    const Clock::time_point firstSent = Clock::now();
    sendPackets(port, radarsim::Schedule{}, 10);
    waitForQueue(10);
    const Clock::time_point firstQueued = Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));  // ages the first batch
    const Clock::time_point secondSent = Clock::now();
    sendPackets(port, radarsim::Schedule{10}, 10);
    waitForQueue(20);

    const double atLeast = testsupport::secondsSince(firstQueued);
    const double behind = figure("secondsBehind");
    const double atMost = testsupport::secondsSince(firstSent);
    EXPECT_GE(behind, atLeast);
    EXPECT_LE(behind, atMost);
    EXPECT_GE(behind, 0.4);
    EXPECT_LT(figure("secondsSinceLastDatagram"), behind - 0.3) << "the last datagram is newer than the oldest";

    {
        OutputCapture quiet;
        for (int i = 0; i < 10; ++i) ASSERT_EQ(scalar(call(ps::INIT_PRI_UAS, 2, {doubleArray(PriLenInt16s)})[0]), 1.0);
    }
    const double secondBehind = figure("secondsBehind");
    EXPECT_LE(secondBehind, testsupport::secondsSince(secondSent)) << "the second batch is the oldest now";
    EXPECT_GT(secondBehind, 0);
    {
        OutputCapture quiet;
        for (int i = 0; i < 10; ++i) ASSERT_EQ(scalar(call(ps::INIT_PRI_UAS, 2, {doubleArray(PriLenInt16s)})[0]), 1.0);
    }
    EXPECT_EQ(figure("secondsBehind"), 0) << "an empty queue is live";
}

// Every 20th CIP's line ends with how far behind the queue still is.
TEST_F(BehindLive, TheCipLineSaysHowFarBehindTheQueueIs) {
    module->firstPacket = false;
    start();
    for (std::uint32_t batch = 0; batch < 20; ++batch) {  // paced as the receive buffer allows
        sendPackets(port, radarsim::Schedule{batch * 80}, 80);
        waitForQueue((batch + 1) * 80);
    }
    sendPackets(port, radarsim::Schedule{1600}, 10);
    waitForQueue(20 * 80 + 10);
    const Clock::time_point queuedBy = Clock::now();
    {
        OutputCapture quiet;
        for (int i = 0; i < 19; ++i) ASSERT_EQ(scalar(getUasCip()[0]), 1.0);
    }
    const double lo = testsupport::secondsSince(queuedBy);
    OutputCapture capture;
    ASSERT_EQ(scalar(getUasCip()[0]), 1.0);
    capture.stop();
    std::vector<std::string> m;
    const std::string err = capture.err();
    ASSERT_TRUE(testsupport::readNumbers(err, "[pulsetap] CIP: 20, queue size:10, %* time: %n, behind: %n s\n", m)) << err;
    EXPECT_GE(std::stod(m[1]), lo - 0.05);
}

// The skip drops what is queued (counted as droppedSkipped, no other drop), the kept samples
// of an unfinished CIP with it; the next CIP is made of packets received after the skip
// alone, and the sequence check reports the gap the skip left.
TEST_F(BehindLive, SkipDropsTheBacklogAndTheNextCipIsOnlyNewPackets) {
    module->giveUpWithoutPackets = std::chrono::milliseconds(200);
    start();
    sendPackets(port, radarsim::Schedule{}, 30);  // 0..29
    waitForQueue(30);
    {
        OutputCapture quiet;
        ASSERT_EQ(scalar(getUasCip()[0]), 0.0) << "gives up with 30 packets kept";
    }
    ASSERT_EQ(module->CIPworth.size(), 30 * PacketLenInt16s);
    const Clock::time_point sent = Clock::now();
    sendPackets(port, radarsim::Schedule{30}, 50);  // 30..79: the backlog
    waitForQueue(50);
    const Clock::time_point queuedBy = Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // ages the backlog

    const double lo = testsupport::secondsSince(queuedBy);
    const std::string line = skip("skip_to_live");
    expectSkipLine(line, 50, lo, testsupport::secondsSince(sent));
    EXPECT_EQ(queued(), 0u);
    EXPECT_TRUE(module->CIPworth.empty()) << "kept samples are not spliced to live ones";
    EXPECT_EQ(figure("droppedSkipped"), 50);
    EXPECT_EQ(figure("droppedQueueFull"), 0);
    EXPECT_EQ(figure("datagramsAccepted"), 80) << "the skipped packets were received and accepted";
    EXPECT_EQ(figure("secondsBehind"), 0);

    sendPackets(port, radarsim::Schedule{200}, 80);  // live again
    waitForQueue(80);
    OutputCapture capture;
    const auto outputs = getUasCip();
    capture.stop();
    ASSERT_EQ(scalar(outputs[0]), 1.0);
    EXPECT_TRUE(samplesMatch(&*md::TypedArray<std::int16_t>(outputs[1]).begin(), consecutive(200, 80)));
    EXPECT_EQ(capture.out(), "discontinuity at: 200, last was: 29\n");
    EXPECT_EQ(capture.err(), "") << "nothing kept, so nothing to drop";

    EXPECT_EQ(skip(), "[pulsetap] SKIP_TO_LIVE: dropped 0 packets, the queue was empty\n");
    EXPECT_EQ(figure("droppedSkipped"), 50);
}

// The weather carry-over (the PRI's packet, which the next CIP would begin with) goes with
// the skip: the next CIP is 15 whole packets received after it.
TEST_F(BehindLive, SkipDropsTheWeatherCarryOver) {
    start();
    sendPackets(port, radarsim::Schedule{}, 40);
    waitForQueue(40);
    {
        OutputCapture quiet;
        ASSERT_EQ(scalar(call(ps::INIT_PRI_WX, 2, {doubleArray(PriLenInt16s)})[0]), 1.0);  // takes 31
    }
    expectSkipLine(skip(), 9, 0, 60);
    sendPackets(port, radarsim::Schedule{100}, 15);
    waitForQueue(15);
    const auto outputs = call(ps::GET_WX_CIP, 2, {int16Array(ps::WxCipInt16s, 1)});
    ASSERT_EQ(scalar(outputs[0]), 1.0);
    EXPECT_TRUE(samplesMatch(&*md::TypedArray<std::int16_t>(outputs[1]).begin(), consecutive(100, 15)));
    EXPECT_EQ(queued(), 0u);
}

// Before any START and after STOP there is no backlog: the skip says so and counts nothing.
TEST_F(BehindLive, SkipWithoutAcquisitionDropsNothing) {
    EXPECT_EQ(skip(), "[pulsetap] SKIP_TO_LIVE: dropped 0 packets, the queue was empty\n");
    EXPECT_EQ(figure("droppedSkipped"), 0);
    start();
    sendPackets(port, radarsim::Schedule{}, 5);
    waitForQueue(5);
    stop();
    EXPECT_EQ(figure("secondsBehind"), 0);
    EXPECT_EQ(skip(), "[pulsetap] SKIP_TO_LIVE: dropped 0 packets, the queue was empty\n");
}
