// Every request ends: silence spends the budget of empty polls, a stream without markers
// ends the zero search after four PRIs of stream.
#include <chrono>
#include <ostream>
#include <thread>

#include "StreamFixture.hpp"
#include "TestSupport.hpp"

namespace streamtest {
namespace {

TEST_F(StreamFixture, CipWithNoDatagramTimesOutAtIndexZero) {
    start();
    const Result cip = request(GET_UAS_CIP, Uas_Cip, 9);
    ASSERT_TRUE(cip.outputsSet);
    EXPECT_EQ(cip.status, 0.0);
    EXPECT_EQ(pulsetapstate::UDP_index, 0);
    // Nothing was received, so nothing reaches MATLAB: unfilled samples are 0.
    for (std::size_t k = 0; k < Uas_Cip; ++k) ASSERT_EQ(cip.samples[k], 0) << k;
}

TEST_F(StreamFixture, CipWithSilenceAfterSomeDatagramsTimesOutAtIndex4096) {
    start();
    sendDatagrams(positionStream(3, [](std::int64_t) { return false; }));
    const Result cip = request(GET_WX_CIP, Wx_Cip + 2, 9);
    EXPECT_EQ(cip.status, 0.0);
    EXPECT_EQ(pulsetapstate::UDP_index, 4096);
    for (std::size_t k = 0; k < 3 * 4096; ++k) ASSERT_EQ(cip.samples[k], asSample(positionValue(k))) << k;
    EXPECT_EQ(cip.samples[3 * 4096], 0);
    EXPECT_EQ(cip.samples[Wx_Cip], 9) << "beyond the CIP the caller's values stay";
}

TEST_F(StreamFixture, WxPriFillTimesOutWithTheSamplesSoFar) {
    start();
    // A marker whose 4th zero is the last sample of datagram 13: the PRI starts 16988
    // samples later, at sample 627 of datagram 18, and the stream stops after datagram 19.
    const std::int64_t marker = 14 * 4096 - 1;
    sendDatagrams(positionStream(20, [&](std::int64_t g) { return g > marker - 4 && g <= marker; }));
    matlabhost::testing::OutputCapture capture;
    const Result pri = request(INIT_PRI_WX, Wx_Pri);
    capture.stop();
    EXPECT_EQ(pri.status, 0.0);
    const std::int64_t first = marker + 16988, filled = 20 * 4096 - first;
    for (std::int64_t k = 0; k < filled; ++k) ASSERT_EQ(pri.samples[k], asSample(positionValue(first + k))) << k;
    EXPECT_EQ(pri.samples[filled], 0);
    EXPECT_NE(capture.out().find("MEX: got a PRI " + std::to_string(filled) + "\n"), std::string::npos);
    EXPECT_EQ(pulsetapstate::UDP_index, 0);
    // The position is the start of the last datagram the fill took, not of an older one.
    for (std::size_t k = 0; k < Samples_Per_Datagram; ++k)
        ASSERT_EQ(pulsetapstate::pack.data[k], positionValue(19 * 4096 + static_cast<std::int64_t>(k))) << k;
}

TEST_F(StreamFixture, WxPriFillWaitsWithABudgetOfItsOwn) {
    start();
    // How long a whole budget of empty polls lasts here.
    const auto silentStart = std::chrono::steady_clock::now();
    ASSERT_EQ(request(GET_WX_CIP, Wx_Cip).status, 0.0);
    const auto budget = std::chrono::steady_clock::now() - silentStart;
    // Silence first, spending a good part of the request's budget in the discard; then the
    // stream of the test above, which stops in the middle of the fill.
    const std::int64_t marker = 14 * 4096 - 1;
    const std::vector<std::uint16_t> samples =
        positionStream(20, [&](std::int64_t g) { return g > marker - 4 && g <= marker; });
    std::chrono::steady_clock::time_point lastSent;
    std::thread radar([&] {
        std::this_thread::sleep_for(std::chrono::seconds(3));
        // One datagram at a time, each waited for, so a busy machine cannot make the small
        // default socket buffer drop one.
        const std::uint64_t before = pulsetapstate::counters.datagramsAccepted.load();
        for (std::size_t d = 0; d < 20; ++d) {
            sender->send(samples.data() + d * Samples_Per_Datagram, Datagram_Bytes);
            testsupport::waitUntil([&] { return pulsetapstate::counters.datagramsAccepted.load() >= before + d + 1; },
                                   std::chrono::seconds(1));
        }
        lastSent = std::chrono::steady_clock::now();
    });
    matlabhost::testing::OutputCapture capture;
    const Result pri = request(INIT_PRI_WX, Wx_Pri);
    const auto returned = std::chrono::steady_clock::now();
    capture.stop();
    radar.join();
    EXPECT_EQ(pri.status, 0.0);
    EXPECT_NE(capture.out().find("MEX: got a PRI " + std::to_string(20 * 4096 - (marker + 16988)) + "\n"),
              std::string::npos)
        << capture.out();
    // The fill's wait after the last datagram is a whole budget, not what the silence left.
    EXPECT_GE(returned - lastSent, budget * 4 / 5)
        << std::chrono::duration_cast<std::chrono::milliseconds>(returned - lastSent).count() << " ms after the last "
        << "datagram, a whole budget is " << std::chrono::duration_cast<std::chrono::milliseconds>(budget).count()
        << " ms";
}

struct NoMarkerCase {
    double code;
    std::size_t elements;
    std::size_t datagramsRead;  // the discard plus four PRIs of search, in whole datagrams
};
void PrintTo(const NoMarkerCase& c, std::ostream* os) { *os << (c.code == INIT_PRI_UAS ? "INIT_PRI_UAS" : "INIT_PRI_WX"); }

class NoMarker : public StreamFixture, public ::testing::WithParamInterface<NoMarkerCase> {};

INSTANTIATE_TEST_SUITE_P(Modes, NoMarker,
                         ::testing::Values(NoMarkerCase{INIT_PRI_UAS, Uas_Pri, 5 + 7},
                                           NoMarkerCase{INIT_PRI_WX, Wx_Pri, 13 + 17}));

TEST_P(NoMarker, SearchGivesUpAfterFourPrisOfStream) {
    start();
    sendDatagrams(positionStream(40, [](std::int64_t) { return false; }));
    const Result pri = request(GetParam().code, GetParam().elements, -7);
    EXPECT_EQ(pri.status, 0.0);
    for (double v : pri.samples) ASSERT_EQ(v, -7) << "the caller's array comes back unchanged";
    EXPECT_EQ(queued(), 40 - GetParam().datagramsRead);
}

TEST_F(StreamFixture, UasPriOnASilentSensorTimesOut) {
    start();
    const Result pri = request(INIT_PRI_UAS, Uas_Pri, -7);
    EXPECT_EQ(pri.status, 0.0);
    for (double v : pri.samples) ASSERT_EQ(v, -7);
}

}  // namespace
}  // namespace streamtest
