// The stream position: after every request, complete or not, the next one goes on just after
// the last sample delivered, and a new acquisition starts afresh. No sample twice, none stale.
#include <chrono>
#include <string>
#include <vector>

#include "StreamFixture.hpp"

namespace streamtest {
namespace {

constexpr std::int64_t D = 4096;
const auto Short_Wait = std::chrono::milliseconds(300);

// Datagrams carrying stream samples first, first + 1, ... (positionValue), no zeros.
std::vector<std::uint16_t> rampFrom(std::int64_t first, std::int64_t datagrams) {
    std::vector<std::uint16_t> samples(static_cast<std::size_t>(datagrams * D));
    for (std::size_t k = 0; k < samples.size(); ++k) samples[k] = positionValue(first + static_cast<std::int64_t>(k));
    return samples;
}

// Samples [0, count) of a request are stream samples first, first + 1, ...
::testing::AssertionResult holdsRun(const Result& r, std::int64_t first, std::size_t count) {
    for (std::size_t k = 0; k < count; ++k)
        if (r.samples[k] != asSample(positionValue(first + static_cast<std::int64_t>(k))))
            return ::testing::AssertionFailure() << "sample " << k << " is " << r.samples[k] << ", expected stream sample "
                                                 << first + static_cast<std::int64_t>(k);
    return ::testing::AssertionSuccess();
}

class Position : public StreamFixture {
protected:
    void SetUp() override {
        StreamFixture::SetUp();
        module->giveUpAfter = Short_Wait;
    }
    Result quietRequest(double code, std::size_t elements) {
        matlabhost::testing::OutputCapture quiet;
        return request(code, elements);
    }
};

TEST_F(Position, ACipThatTimesOutWithoutADatagramRepeatsNothing) {
    start();
    sendDatagrams(rampFrom(0, 261));
    ASSERT_EQ(quietRequest(GET_UAS_CIP, Uas_Cip).status, 1.0);  // ends at sample 2560 of datagram 260
    const Result none = quietRequest(GET_UAS_CIP, Uas_Cip);
    EXPECT_EQ(none.status, 0.0);
    EXPECT_TRUE(holdsRun(none, static_cast<std::int64_t>(Uas_Cip), 1536)) << "the rest of the last datagram";
    EXPECT_EQ(none.samples[1536], 0);
    sendDatagrams(rampFrom(261 * D, 261));
    const Result next = quietRequest(GET_UAS_CIP, Uas_Cip);
    ASSERT_EQ(next.status, 1.0);
    EXPECT_TRUE(holdsRun(next, 261 * D, Uas_Cip)) << "begins with the next datagram, not the last one again";
}

TEST_F(Position, APriFillThatTimesOutRepeatsNothing) {
    start();
    // A weather marker whose 4th zero ends datagram 13; the PRI starts 16988 samples later,
    // in datagram 18, and the stream stops after datagram 19.
    const std::int64_t marker = 14 * D - 1;
    sendDatagrams(positionStream(20, [&](std::int64_t g) { return g > marker - 4 && g <= marker; }));
    ASSERT_EQ(quietRequest(INIT_PRI_WX, Wx_Pri).status, 0.0);
    EXPECT_EQ(corvid::sdr::pulsetap::UDP_index, 4096) << "past every sample the PRI delivered";
    sendDatagrams(rampFrom(20 * D, 498));
    const Result cip = quietRequest(GET_WX_CIP, Wx_Cip);
    ASSERT_EQ(cip.status, 1.0);
    EXPECT_TRUE(holdsRun(cip, 20 * D, Wx_Cip));
}

TEST_F(Position, ACipThatADatagramCompletesExactlyReturnsAtOnce) {
    // A UAS marker block at sample 496 of datagram 5: the PRI ends at sample 1536 of
    // datagram 8, and the CIP after it ends exactly with datagram 268, the last one sent.
    module->giveUpAfter = std::chrono::seconds(3);
    const std::int64_t block = 5 * D + 496;
    start();
    sendDatagrams(positionStream(269, [&](std::int64_t g) { return g >= block && g < block + 16; }));
    ASSERT_EQ(quietRequest(INIT_PRI_UAS, Uas_Pri).status, 1.0);
    ASSERT_EQ(corvid::sdr::pulsetap::UDP_index, 1536);
    const auto began = std::chrono::steady_clock::now();
    const Result cip = quietRequest(GET_UAS_CIP, Uas_Cip);
    EXPECT_EQ(cip.status, 1.0) << "complete, not timed out waiting for a datagram it does not need";
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(3));
    EXPECT_TRUE(holdsRun(cip, 8 * D + 1536, Uas_Cip));
    EXPECT_EQ(corvid::sdr::pulsetap::UDP_index, 4096);
    EXPECT_EQ(queued(), 0u);
}

TEST_F(Position, StartDiscardsThePositionOfTheAcquisitionBefore) {
    start();
    sendDatagrams(rampFrom(0, 261));
    ASSERT_EQ(quietRequest(GET_UAS_CIP, Uas_Cip).status, 1.0);  // 1536 samples of datagram 260 left
    {
        matlabhost::testing::OutputCapture quiet;
        stop();
        start();
    }
    sendDatagrams(rampFrom(1000 * D, 261));
    const Result cip = quietRequest(GET_UAS_CIP, Uas_Cip);
    ASSERT_EQ(cip.status, 1.0);
    EXPECT_TRUE(holdsRun(cip, 1000 * D, Uas_Cip)) << "nothing from before STOP";
}

// SKIP_TO_LIVE drops the datagrams queued (counted apart as droppedSkipped) and the rest of
// the datagram the last request ended in, as START does: the next CIP is made of datagrams
// received after the skip alone.
TEST_F(Position, SkipToLiveDiscardsTheBacklogAndThePosition) {
    start();
    sendDatagrams(rampFrom(0, 261 + 50));
    ASSERT_EQ(quietRequest(GET_UAS_CIP, Uas_Cip).status, 1.0);  // 1536 samples of datagram 260 left, 50 queued
    ASSERT_EQ(queued(), 50u);
    matlabhost::testing::OutputCapture capture;
    command(factory.createScalar("Skip_To_Live"));
    capture.stop();
    std::vector<std::string> m;
    const std::string line = capture.err();
    ASSERT_TRUE(testsupport::readNumbers(line, "[pulsetap] SKIP_TO_LIVE: dropped 50 datagrams, the oldest %n s old\n", m))
        << line;
    EXPECT_LT(std::stod(m[0]), 60);
    EXPECT_EQ(queued(), 0u);
    const Counters c = counters();
    EXPECT_EQ(c["droppedSkipped"], 50);
    EXPECT_EQ(c["droppedQueueFull"], 0);
    EXPECT_EQ(c["datagramsAccepted"], 311);
    EXPECT_EQ(c["secondsBehind"], 0);

    sendDatagrams(rampFrom(1000 * D, 261));
    const Result cip = quietRequest(GET_UAS_CIP, Uas_Cip);
    ASSERT_EQ(cip.status, 1.0);
    EXPECT_TRUE(holdsRun(cip, 1000 * D, Uas_Cip)) << "nothing from before the skip";

    matlabhost::testing::OutputCapture again;
    command(factory.createCharArray("SKIP_TO_LIVE"));
    again.stop();
    EXPECT_EQ(again.err(), "[pulsetap] SKIP_TO_LIVE: dropped 0 datagrams, the queue was empty\n");
    EXPECT_EQ(counters()["droppedSkipped"], 50);
}

// A request that would set an output the caller did not ask for fails with the index error
// before it takes a datagram, whether the host offers exactly the outputs asked for (none at
// all for nargout 0) or at least one slot; the position does not move.
struct ShortOfOutputsCase {
    const char* name;
    double code;
    std::size_t elements;
    bool pri;
    std::size_t slots;
};
void PrintTo(const ShortOfOutputsCase& c, std::ostream* os) { *os << c.name; }

class ShortOfOutputs : public StreamFixture, public ::testing::WithParamInterface<ShortOfOutputsCase> {};

INSTANTIATE_TEST_SUITE_P(Requests, ShortOfOutputs,
                         ::testing::Values(ShortOfOutputsCase{"InitPriUasWithOne", INIT_PRI_UAS, Uas_Pri, true, 1},
                                           ShortOfOutputsCase{"GetUasCipWithOne", GET_UAS_CIP, Uas_Cip, false, 1},
                                           ShortOfOutputsCase{"GetUasCipWithNoSlot", GET_UAS_CIP, Uas_Cip, false, 0},
                                           ShortOfOutputsCase{"InitPriWxWithNoSlot", INIT_PRI_WX, Wx_Pri, true, 0},
                                           ShortOfOutputsCase{"GetWxCipWithOne", GET_WX_CIP, Wx_Cip, false, 1}),
                         [](const ::testing::TestParamInfo<ShortOfOutputsCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_P(ShortOfOutputs, FailBeforeAnyDatagramIsTaken) {
    const ShortOfOutputsCase& c = GetParam();
    start();
    sendDatagrams(rampFrom(0, 261));
    std::vector<md::Array> inputs{factory.createScalar(c.code)};
    if (c.pri) {
        inputs.push_back(factory.createArray<double>({c.elements, 1}));
    } else {
        inputs.push_back(factory.createArray<std::int16_t>({c.elements, 1}));
    }
    const std::string error =
        testsupport::raisedError([&] { matlabhost::testing::call(*module, c.slots, std::move(inputs)); });
    EXPECT_EQ(error.rfind("pulsetap:argumentIndex: ArgumentList index out of range. The call asked for " +
                              std::to_string(c.slots) + " output",
                          0),
              0u)
        << error;
    EXPECT_EQ(queued(), 261u) << "no datagram taken";
    EXPECT_FALSE(corvid::sdr::pulsetap::packHoldsData);
    // The next request, with both outputs, gets the CIP from the stream's first sample.
    const Result cip = request(GET_UAS_CIP, Uas_Cip);
    ASSERT_EQ(cip.status, 1.0);
    EXPECT_TRUE(holdsRun(cip, 0, Uas_Cip));
}

}  // namespace
}  // namespace streamtest
