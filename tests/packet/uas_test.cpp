// UAS mode: INIT_PRI_UAS and GET_UAS_CIP against real datagrams from the simulator.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>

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

TEST_F(UasMode, FirstInitPriWarmsUpAndTheNextCipFollowsOnWithoutAGap) {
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
    EXPECT_EQ(module->lastSeq, 120u) << "the warm-up packets were taken: the last of them is the last number";
    EXPECT_EQ(queued(), 182u - 21u);

    OutputCapture next;
    outputs = getCip();
    next.stop();
    expectCip(outputs, consecutive(121, 80), 140);
    EXPECT_EQ(next.out(), "") << "packet 121 follows packet 120: no gap";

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
    matlabhost::testing::MergedOutputCapture log;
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
    std::snprintf(line, sizeof line, "[pulsetap] CIP: 20, queue size:0, pcount: 1600 lat: %g lon: %g yaw: %g el: %g time: %llu, behind: 0.0 s\n",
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

// A CIP whose 20th packet came in the call that gave up returns that packet's navigation
// when a later call completes it, in however few packets.
TEST_F(UasMode, GetCipGivesUpAfterFiveQuietSecondsAndKeepsWhatItGatheredWithItsNavigation) {
    start();
    sendPackets(port, radarsim::Schedule{}, 70);
    waitForQueue(70);
    OutputCapture capture;
    const auto begin = std::chrono::steady_clock::now();
    auto outputs = getCip();
    const double waited = testsupport::secondsSince(begin);
    capture.stop();
    EXPECT_GE(waited, 5.0);
    EXPECT_LT(waited, 7.0);
    EXPECT_EQ(scalar(outputs[0]), 0.0);
    const md::TypedArray<std::int16_t> partial(outputs[1]);
    EXPECT_TRUE(samplesMatch(&*partial.begin(), consecutive(0, 70)));
    for (std::size_t i = 70 * PacketLenInt16s; i < ps::UasCipInt16s; ++i) ASSERT_EQ(partial[i], -1) << i;
    EXPECT_EQ(singleScalar(outputs[2]), radarsim::expectedNavigation(19).yaw) << "the 20th packet was taken";
    // The call took 70 packets: its seconds are quiet time in all, not a silence.
    EXPECT_NE(capture.err().find("[pulsetap] GET_UAS_CIP gave up: 5.0"), std::string::npos) << capture.err();
    EXPECT_NE(capture.err().find(" s of quiet in all on 127.0.0.1:" + std::to_string(port) + "; 70 packets in "),
              std::string::npos)
        << capture.err();
    EXPECT_NE(capture.err().find("status 0, 969920 of 1108480 samples kept for the next call\n"), std::string::npos)
        << capture.err();

    sendPackets(port, radarsim::Schedule{70}, 10);
    waitForQueue(10);
    expectCip(getCip(), consecutive(0, 80), 19);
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

// Samples a give-up kept go on only as the same CIP: each row is a call that gives up with
// 30 packets, what happens before the next GET_UAS_CIP, and the packets its CIP must hold.
struct KeptSamplesCase {
    const char* name;
    bool initPriBetween;    // INIT_PRI_UAS takes packet 30 before the next call
    std::uint32_t nextFirst;  // number of the first packet sent after the give-up
    std::uint32_t cipFirst;   // the CIP then holds packets cipFirst ... (80 in a row)
    bool keptGoOn;            // the 30 kept packets (0 ... 29) begin the CIP
    const char* dropLine;     // the part of the standard-error line that says why ("" = none)
};
void PrintTo(const KeptSamplesCase& c, std::ostream* os) { *os << c.name; }

class KeptSamples : public UasMode, public ::testing::WithParamInterface<KeptSamplesCase> {};

INSTANTIATE_TEST_SUITE_P(
    Uas, KeptSamples,
    ::testing::Values(KeptSamplesCase{"NextPacketFollowsOn", false, 30, 0, true, ""},
                      KeptSamplesCase{"AnotherCommandTookAPacket", true, 30, 31, false,
                                      "dropped 415680 samples kept from an unfinished CIP: another command took "
                                      "packets since\n"},
                      KeptSamplesCase{"NextPacketIsNotTheFollowingOne", false, 40, 40, false,
                                      "dropped 415680 samples kept from an unfinished CIP: packet 40 does not follow "
                                      "packet 29, the last of them\n"}),
    [](const ::testing::TestParamInfo<KeptSamplesCase>& info) { return std::string(info.param.name); });

TEST_P(KeptSamples, GoOnOnlyWithTheNextPacketAndNothingTakenBetween) {
    const KeptSamplesCase& c = GetParam();
    module->giveUpWithoutPackets = std::chrono::milliseconds(200);
    start();
    sendPackets(port, radarsim::Schedule{}, 30);
    waitForQueue(30);
    {
        OutputCapture quiet;
        ASSERT_EQ(scalar(getCip()[0]), 0.0);
    }
    ASSERT_EQ(module->CIPworth.size(), 30 * PacketLenInt16s);
    sendPackets(port, radarsim::Schedule{c.nextFirst}, 81);
    waitForQueue(81);
    if (c.initPriBetween) {
        module->firstPacket = false;  // so it takes exactly one packet
        OutputCapture quiet;
        ASSERT_EQ(scalar(call(ps::INIT_PRI_UAS, 2, {doubleArray(PriLenInt16s)})[0]), 1.0);
    }
    OutputCapture capture;
    const auto outputs = getCip();
    capture.stop();
    ASSERT_EQ(scalar(outputs[0]), 1.0);
    const std::vector<std::uint32_t> expected = c.keptGoOn ? consecutive(0, 80) : consecutive(c.cipFirst, 80);
    const md::TypedArray<std::int16_t> cip(outputs[1]);
    EXPECT_TRUE(samplesMatch(&*cip.begin(), expected));
    // The navigation of the CIP's own 20th packet: kept with the samples, or gone with them.
    EXPECT_EQ(singleScalar(outputs[2]), radarsim::expectedNavigation(expected[19]).yaw);
    const std::string err = capture.err();
    if (*c.dropLine) {
        EXPECT_EQ(err, std::string("[pulsetap] GET_UAS_CIP: ") + c.dropLine);
    } else {
        EXPECT_EQ(err, "");
    }
    // A jump in the numbers is reported as always, before the drop line.
    EXPECT_EQ(capture.out(), c.nextFirst == 30 ? "" : "discontinuity at: 40, last was: 29\n");
}

// A call with fewer outputs than it sets fails with the index error before it takes a
// packet, whether the host offers exactly the outputs asked for (none at all for nargout 0)
// or at least one. Each row: the command and how many outputs are asked for.
struct ShortOfOutputsCase {
    const char* name;
    std::int32_t code;
    std::size_t nargout;
    bool exactSlots;  // the output list has exactly nargout slots (else at least one)
};
void PrintTo(const ShortOfOutputsCase& c, std::ostream* os) { *os << c.name; }

class ShortOfOutputs : public UasMode, public ::testing::WithParamInterface<ShortOfOutputsCase> {};

INSTANTIATE_TEST_SUITE_P(Requests, ShortOfOutputs,
                         ::testing::Values(ShortOfOutputsCase{"GetUasCipWithTwo", ps::GET_UAS_CIP, 2, false},
                                           ShortOfOutputsCase{"GetUasCipWithFive", ps::GET_UAS_CIP, 5, false},
                                           ShortOfOutputsCase{"GetUasCipWithNoSlot", ps::GET_UAS_CIP, 0, true},
                                           ShortOfOutputsCase{"InitPriUasWithOne", ps::INIT_PRI_UAS, 1, false},
                                           ShortOfOutputsCase{"InitPriUasWithNoSlot", ps::INIT_PRI_UAS, 0, true},
                                           ShortOfOutputsCase{"InitPriWxWithOne", ps::INIT_PRI_WX, 1, false},
                                           ShortOfOutputsCase{"GetWxCipWithOne", ps::GET_WX_CIP, 1, false},
                                           ShortOfOutputsCase{"GetWxCipWithNoSlot", ps::GET_WX_CIP, 0, true}),
                         [](const ::testing::TestParamInfo<ShortOfOutputsCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_P(ShortOfOutputs, FailBeforeAnyPacketIsTaken) {
    const ShortOfOutputsCase& c = GetParam();
    start();
    sendPackets(port, radarsim::Schedule{}, 100);
    waitForQueue(100);
    const bool cip = c.code == ps::GET_UAS_CIP || c.code == ps::GET_WX_CIP;
    md::Array data = cip ? md::Array(int16Array(ps::UasCipInt16s, 1)) : md::Array(doubleArray(PriLenInt16s));
    std::vector<md::Array> inputs{factory.createScalar<double>(c.code), std::move(data)};
    const std::size_t slots = c.exactSlots ? c.nargout : std::max<std::size_t>(c.nargout, 1);
    OutputCapture capture;
    const std::string error = testsupport::raisedError([&] { matlabhost::testing::call(*module, slots, std::move(inputs)); });
    EXPECT_EQ(error.rfind("pulsetap:argumentIndex: ArgumentList index out of range. The call asked for " +
                              std::to_string(slots) + " output",
                          0),
              0u)
        << error;
    capture.stop();
    EXPECT_EQ(queued(), 100u) << "no packet taken";
    EXPECT_TRUE(module->CIPworth.empty());
    EXPECT_EQ(module->packetsTaken, 0u);
    // The next call, with all its outputs, gets the CIP from the first packet.
    expectCip(getCip(), consecutive(0, 80), 19);
}
