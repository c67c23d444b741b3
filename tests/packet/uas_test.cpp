// UAS mode: INIT_PRI_UAS and GET_UAS_CIP against real datagrams from the simulator.
#include <cmath>
#include <cstdio>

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
using packettest::singleScalar;

namespace {

class UasMode : public packettest::PulsetapTest {
protected:
    // GET_UAS_CIP with all six outputs into a 6928-by-160 array.
    std::vector<md::Array> getCip() { return call(ps::GET_UAS_CIP, 6, {int16Array(PriLenInt16s, 160)}); }

    void expectCip(const std::vector<md::Array>& outputs, const std::vector<std::uint32_t>& packets,
                   std::uint32_t navigationFrom) {
        ASSERT_EQ(scalar(outputs[0]), 1.0);
        const md::TypedArray<std::int16_t> cip(outputs[1]);
        EXPECT_EQ(cip.getDimensions(), (md::ArrayDimensions{PriLenInt16s, 160}));
        EXPECT_TRUE(samplesMatch(&*cip.begin(), packets));
        const radarsim::Navigation nav = radarsim::expectedNavigation(navigationFrom);
        EXPECT_EQ(singleScalar(outputs[2]), nav.yaw);
        EXPECT_EQ(singleScalar(outputs[3]), nav.elevation);
        EXPECT_EQ(singleScalar(outputs[4]), nav.latitude);
        EXPECT_EQ(singleScalar(outputs[5]), nav.longitude);
    }
};

}  // namespace

TEST_F(UasMode, FirstInitPriWarmsUpAndTheNextCipReportsTheGapItLeaves) {
    start();
    radarsim::Schedule schedule;
    schedule.firstSeq = 100;
    sendPackets(port, schedule, 182);  // 100 ... 281
    waitForQueue(182);

    OutputCapture capture;
    auto outputs = call(ps::INIT_PRI_UAS, 2, {doubleArray(7000)});
    capture.stop();
    EXPECT_EQ(scalar(outputs[0]), 1.0);
    const md::TypedArray<double> pri(outputs[1]);
    ASSERT_EQ(pri.getNumberOfElements(), 7000u);
    for (std::size_t i = 0; i < PriLenInt16s; ++i)
        ASSERT_EQ(pri[i], radarsim::expectedSample(120, i)) << "PRI sample " << i;  // last warm-up packet
    for (std::size_t i = PriLenInt16s; i < 7000; ++i) ASSERT_EQ(pri[i], -1.0) << "beyond the PRI";
    EXPECT_EQ(capture.err(),
              "UDP LENGTH: 16384\nPRI returned...\nRETURNING PRI\nsetting outputs in INITIAL PRI\n");
    EXPECT_EQ(capture.out(), "MEX: Cooked data; NOT Discarding data for UAS mode\n");
    EXPECT_EQ(module->lastSeq, 100u);
    EXPECT_EQ(queued(), 182u - 21u);

    OutputCapture gap;
    outputs = getCip();
    gap.stop();
    expectCip(outputs, consecutive(121, 80), 140);
    EXPECT_EQ(gap.out(), "discontinuity at: 121, last was: 100\n");

    // Later INIT_PRI_UAS calls take exactly one packet.
    OutputCapture second;
    outputs = call(ps::INIT_PRI_UAS, 2, {doubleArray(PriLenInt16s)});
    second.stop();
    EXPECT_EQ(md::TypedArray<double>(outputs[1])[0], radarsim::expectedSample(201, 0));
    EXPECT_EQ(second.out(), "MEX: Cooked data; NOT Discarding data for UAS mode\n");
    EXPECT_EQ(queued(), 80u);

    OutputCapture quiet;
    outputs = getCip();
    quiet.stop();
    expectCip(outputs, consecutive(202, 80), 221);
    EXPECT_EQ(quiet.out(), "");
}

TEST_F(UasMode, LinesOfBothStreamsKeepTheirOrderInOneLog) {
    start();
    radarsim::Schedule schedule;
    schedule.firstSeq = 100;
    sendPackets(port, schedule, 21);
    waitForQueue(21);
    module->lastSeq = 5;  // so that packet 100 is a break
    packettest::MergedOutputCapture log;
    call(ps::INIT_PRI_UAS, 2, {doubleArray(PriLenInt16s)});
    EXPECT_EQ(log.text(),
              "UDP LENGTH: 16384\nMEX: Cooked data; NOT Discarding data for UAS mode\n"
              "discontinuity at: 100, last was: 5\nPRI returned...\nRETURNING PRI\nsetting outputs in INITIAL PRI\n");
}

TEST_F(UasMode, CipsAreSampleExactAndGapsAreReportedButDelivered) {
    start();
    radarsim::Schedule schedule;
    schedule.firstSeq = 1;
    schedule.gapEvery = 100;
    schedule.gapSize = 3;
    const auto sent = sendPackets(port, schedule, 240);  // 1..100, 104..203, 207..246
    waitForQueue(240);

    OutputCapture capture;
    const std::vector<std::uint32_t> cip1(sent.begin(), sent.begin() + 80), cip2(sent.begin() + 80, sent.begin() + 160),
        cip3(sent.begin() + 160, sent.end());
    expectCip(getCip(), cip1, cip1[19]);
    expectCip(getCip(), cip2, cip2[19]);
    expectCip(getCip(), cip3, cip3[19]);
    capture.stop();
    EXPECT_EQ(capture.out(), "discontinuity at: 104, last was: 100\ndiscontinuity at: 207, last was: 203\n");
    EXPECT_EQ(module->pcount, 240u);
    EXPECT_EQ(module->cipcount, 3u);
    EXPECT_TRUE(module->firstPacket) << "GET_UAS_CIP needs no INIT_PRI_UAS and does no warm-up";
}

TEST_F(UasMode, CounterWrapIsOneGapAndZeroIsNeverCompared) {
    start();
    radarsim::Schedule schedule;
    schedule.firstSeq = 4294967290u;
    const auto sent = sendPackets(port, schedule, 80);  // ..., 4294967295, 0, 1, ...
    waitForQueue(80);
    OutputCapture capture;
    expectCip(getCip(), sent, sent[19]);
    capture.stop();
    EXPECT_EQ(capture.out(), "discontinuity at: 0, last was: 4294967295\n");
}

TEST_F(UasMode, EveryTwentiethCipPrintsTheDiagnosticLine) {
    start();
    // In batches, so that the socket never holds more than one CIP however busy the host.
    for (std::uint32_t batch = 0; batch < 20; ++batch) {
        sendPackets(port, radarsim::Schedule{batch * 80}, 80);
        waitForQueue((batch + 1) * 80);
    }
    OutputCapture capture;
    for (int i = 0; i < 19; ++i) ASSERT_EQ(scalar(getCip()[0]), 1.0);
    EXPECT_EQ(capture.err(), "") << "no line before the 20th CIP";
    expectCip(getCip(), consecutive(1520, 80), 1539);
    capture.stop();
    const radarsim::Navigation last = radarsim::expectedNavigation(1599);
    char line[256];
    std::snprintf(line, sizeof line, "[pulsetap] CIP: 20, queue size:0, pcount: 1600 lat: %g lon: %g yaw: %g el: %g time: %llu\n",
                  double(last.latitude), double(last.longitude), double(last.yaw), double(last.elevation),
                  static_cast<unsigned long long>(last.systimenanos));
    EXPECT_EQ(capture.err(), line);

    OutputCapture stopping;
    call(ps::STOP);
    stopping.stop();
    EXPECT_NE(stopping.err().find("count: 20\n"), std::string::npos);
    EXPECT_EQ(module->cipcount, 0u);
    EXPECT_EQ(module->pcount, 1600u) << "pcount counts since load";
}

TEST_F(UasMode, FewerThanSixOutputsFailAtTheTwentiethPacketAndTheCipContinues) {
    start();
    sendPackets(port, radarsim::Schedule{}, 100);
    waitForQueue(100);
    try {
        call(ps::GET_UAS_CIP, 2, {int16Array(PriLenInt16s, 160)});
        FAIL() << "no index error";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "ArgumentList index out of range.");
    }
    EXPECT_EQ(queued(), 80u);
    EXPECT_EQ(module->lastSeq, 19u);
    // The next call continues the same CIP; its 20th packet is packet 39.
    expectCip(getCip(), consecutive(0, 80), 39);
    EXPECT_EQ(queued(), 20u);
}

TEST_F(UasMode, GetCipGivesUpAfterFiveQuietSecondsAndKeepsWhatItGathered) {
    start();
    sendPackets(port, radarsim::Schedule{}, 30);
    waitForQueue(30);
    OutputCapture capture;
    const auto begin = std::chrono::steady_clock::now();
    auto outputs = getCip();
    const double waited = testsupport::secondsSince(begin);
    capture.stop();
    EXPECT_GE(waited, 5.0);
    EXPECT_LT(waited, 7.0);
    EXPECT_EQ(scalar(outputs[0]), 0.0);
    const md::TypedArray<std::int16_t> partial(outputs[1]);
    EXPECT_TRUE(samplesMatch(&*partial.begin(), consecutive(0, 30)));
    for (std::size_t i = 30 * PacketLenInt16s; i < ps::UasCipInt16s; ++i) ASSERT_EQ(partial[i], -1) << i;
    EXPECT_EQ(singleScalar(outputs[2]), radarsim::expectedNavigation(19).yaw) << "the 20th packet was taken";
    EXPECT_NE(capture.err().find("GET_UAS_CIP: no packet for 5 s"), std::string::npos) << capture.err();

    sendPackets(port, radarsim::Schedule{30}, 50);
    waitForQueue(50);
    expectCip(getCip(), consecutive(0, 80), 49);
}

TEST_F(UasMode, GivingUpBeforeTheTwentiethPacketSetsNaNNavigation) {
    start();
    sendPackets(port, radarsim::Schedule{}, 5);
    waitForQueue(5);
    OutputCapture quiet;
    const auto outputs = getCip();
    quiet.stop();
    ASSERT_EQ(scalar(outputs[0]), 0.0);
    for (std::size_t i = 2; i <= 5; ++i) EXPECT_TRUE(std::isnan(singleScalar(outputs[i]))) << "output " << i;
}

TEST_F(UasMode, InitPriGivesUpWithASilentSender) {
    start();
    OutputCapture capture;
    const auto begin = std::chrono::steady_clock::now();
    const auto outputs = call(ps::INIT_PRI_UAS, 2, {doubleArray(PriLenInt16s, 3.5)});
    const double waited = testsupport::secondsSince(begin);
    capture.stop();
    EXPECT_GE(waited, 5.0);
    EXPECT_LT(waited, 7.0);
    EXPECT_EQ(scalar(outputs[0]), 0.0);
    for (double v : md::TypedArray<double>(outputs[1])) ASSERT_EQ(v, 3.5);
    EXPECT_TRUE(module->firstPacket) << "the warm-up is still to come";
}
