// Every request ends: a request gives up once its quiet time, added up over the call, reaches
// its limit (5 s, on the steady clock) and says so on standard error; a stream without
// markers ends the zero search after four PRIs of stream; the host's interrupt ends a wait
// within a slice and the request takes nothing more. The cases shorten the limit where its
// length is not what they check.
#include <atomic>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>

#include "StreamFixture.hpp"
#include "TestSupport.hpp"

namespace streamtest {
namespace {

const auto Short_Wait = std::chrono::milliseconds(300);

// The give-up line a request writes, or "" when it wrote none.
std::string giveUpLine(const std::string& err, const char* request, const char* ending = " gave up: ") {
    const auto at = err.find(std::string("[pulsetap] ") + request + ending);
    if (at == std::string::npos) return "";
    return err.substr(at, err.find('\n', at) + 1 - at);
}

// The seconds a give-up line says the request went without a datagram: "no datagram on ...
// for Q s" when none came, "Q s of quiet in all on ..." when some did.
double secondsWaited(const std::string& line) {
    const auto head = line.find(": ");
    if (head == std::string::npos) return -1;
    const auto at = line.find(" for ");
    if (line.compare(head + 2, 3, "no ") == 0) return at == std::string::npos ? -1 : std::stod(line.substr(at + 5));
    return line.find(" s of quiet in all on ") == std::string::npos ? -1 : std::stod(line.substr(head + 2));
}

// The datagrams a give-up line says the request took ("; N datagrams in C s"); 0 when none.
long datagramsTaken(const std::string& line) {
    const auto at = line.find(" s of quiet in all on ");
    return at == std::string::npos ? 0 : std::stol(line.substr(line.find("; ", at) + 2));
}

TEST_F(StreamFixture, CipWithNoDatagramTimesOutWithZerosAndSaysSo) {
    module->giveUpAfter = Short_Wait;
    start();
    matlabhost::testing::OutputCapture capture;
    const Result cip = request(GET_UAS_CIP, Uas_Cip, 9);
    capture.stop();
    ASSERT_TRUE(cip.outputsSet);
    EXPECT_EQ(cip.status, 0.0);
    // Nothing was received, so nothing reaches MATLAB: unfilled samples are 0.
    for (std::size_t k = 0; k < Uas_Cip; ++k) ASSERT_EQ(cip.samples[k], 0) << k;
    const std::string line = giveUpLine(capture.err(), "GET_UAS_CIP");
    EXPECT_EQ(line.substr(0, line.find(" for ")),
              "[pulsetap] GET_UAS_CIP gave up: no datagram on 127.0.0.1:" + std::to_string(port))
        << capture.err();
    EXPECT_GE(secondsWaited(line), 0.3);
    EXPECT_NE(line.find(" s; status 0, 0 of 1067520 samples, zeros after them\n"), std::string::npos) << line;
}

TEST_F(StreamFixture, CipWithSilenceAfterSomeDatagramsTimesOutAtIndex4096) {
    module->giveUpAfter = Short_Wait;
    start();
    sendDatagrams(positionStream(3, [](std::int64_t) { return false; }));
    matlabhost::testing::OutputCapture capture;
    const Result cip = request(GET_WX_CIP, Wx_Cip + 2, 9);
    capture.stop();
    EXPECT_EQ(cip.status, 0.0);
    EXPECT_EQ(corvid::sdr::pulsetap::UDP_index, 4096);
    for (std::size_t k = 0; k < 3 * 4096; ++k) ASSERT_EQ(cip.samples[k], asSample(positionValue(k))) << k;
    EXPECT_EQ(cip.samples[3 * 4096], 0);
    EXPECT_EQ(cip.samples[Wx_Cip], 9) << "beyond the CIP the caller's values stay";
    EXPECT_NE(giveUpLine(capture.err(), "GET_WX_CIP").find("status 0, 12288 of 2039520 samples"), std::string::npos)
        << capture.err();
}

TEST_F(StreamFixture, WxPriFillTimesOutWithTheSamplesSoFar) {
    module->giveUpAfter = Short_Wait;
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
    EXPECT_NE(giveUpLine(capture.err(), "INIT_PRI_WX")
                  .find("status 0, " + std::to_string(filled) + " of 16996 samples, zeros after them"),
              std::string::npos)
        << capture.err();
    // The position is just past the last datagram the fill took: nothing is delivered twice.
    EXPECT_EQ(corvid::sdr::pulsetap::UDP_index, 4096);
    for (std::size_t k = 0; k < Samples_Per_Datagram; ++k)
        ASSERT_EQ(corvid::sdr::pulsetap::pack.data[k], positionValue(19 * 4096 + static_cast<std::int64_t>(k))) << k;
}

TEST_F(StreamFixture, WxPriFillWaitsWithABudgetOfItsOwn) {
    // The limit comes from the test; the request spends a good part of it in silence during
    // the discard, then the stream of the test above arrives and stops in the middle of the
    // fill. The fill has a budget of its own: it must still wait its whole limit after the
    // last datagram; the figure checked is the quiet time the fill measured and reports.
    const auto limit = std::chrono::seconds(3);
    module->giveUpAfter = limit;
    start();
    const std::int64_t marker = 14 * 4096 - 1;
    const std::vector<std::uint16_t> samples =
        positionStream(20, [&](std::int64_t g) { return g > marker - 4 && g <= marker; });
    std::thread radar([&] {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        // One datagram at a time, each waited for, so a busy machine cannot make the small
        // default socket buffer drop one.
        const std::uint64_t before = corvid::sdr::pulsetap::counters.datagramsAccepted.load();
        for (std::size_t d = 0; d < 20; ++d) {
            sender->send(samples.data() + d * Samples_Per_Datagram, Datagram_Bytes);
            testsupport::waitUntil([&] { return corvid::sdr::pulsetap::counters.datagramsAccepted.load() >= before + d + 1; },
                                   std::chrono::seconds(1));
        }
    });
    matlabhost::testing::OutputCapture capture;
    const Result pri = request(INIT_PRI_WX, Wx_Pri);
    capture.stop();
    radar.join();
    EXPECT_EQ(pri.status, 0.0);
    EXPECT_NE(capture.out().find("MEX: got a PRI " + std::to_string(20 * 4096 - (marker + 16988)) + "\n"),
              std::string::npos)
        << capture.out();
    const std::string line = giveUpLine(capture.err(), "INIT_PRI_WX");
    EXPECT_NE(line.find(" samples, zeros after them"), std::string::npos) << "the fill gave up: " << capture.err();
    EXPECT_GE(secondsWaited(line), 3.0) << line;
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

TEST_F(StreamFixture, UasPriOnASilentSensorGivesUpAfterFiveSeconds) {
    start();
    matlabhost::testing::OutputCapture capture;
    const auto began = std::chrono::steady_clock::now();
    const Result pri = request(INIT_PRI_UAS, Uas_Pri, -7);
    const auto waited = std::chrono::steady_clock::now() - began;
    capture.stop();
    EXPECT_EQ(pri.status, 0.0);
    for (double v : pri.samples) ASSERT_EQ(v, -7);
    EXPECT_GE(waited, std::chrono::seconds(5));
    EXPECT_LT(waited, std::chrono::seconds(7)) << "a deadline on the clock, not a count of sleeps";
    const std::string line = giveUpLine(capture.err(), "INIT_PRI_UAS");
    EXPECT_NE(line.find("no datagram on 127.0.0.1:" + std::to_string(port) + " for 5.0"), std::string::npos)
        << capture.err();
    EXPECT_NE(line.find("; status 0, the array unchanged\n"), std::string::npos) << line;
}

// The samples a give-up line says the request filled ("N of M samples"); -1 when none.
long samplesFilled(const std::string& line) {
    const auto at = line.find("; status 0, ");
    return at == std::string::npos ? -1 : std::stol(line.substr(at + 12));
}

// One datagram every 100 ms: no single gap reaches the 350 ms limit, but the gaps add up to
// it after about four datagrams, long before the 20 the sender trickles. Every datagram the
// call did not take is still queued afterwards.
TEST_F(StreamFixture, CipGivesUpOnceTheQuietTimeOfTheCallAddsUpToTheLimit) {
    module->giveUpAfter = std::chrono::milliseconds(350);
    start();
    constexpr std::int64_t trickled = 20;
    const std::vector<std::uint16_t> samples = positionStream(trickled, [](std::int64_t) { return false; });
    std::thread radar([&] {
        for (std::int64_t d = 0; d < trickled; ++d) {
            sender->send(samples.data() + d * Samples_Per_Datagram, Datagram_Bytes);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    matlabhost::testing::OutputCapture capture;
    const auto began = std::chrono::steady_clock::now();
    const Result cip = request(GET_UAS_CIP, Uas_Cip);
    const double took = testsupport::secondsSince(began);
    capture.stop();
    radar.join();
    EXPECT_EQ(cip.status, 0.0);
    EXPECT_LT(took, 1.5) << "restarted by each datagram, the wait would last the whole trickle (2 s)";
    const std::string line = giveUpLine(capture.err(), "GET_UAS_CIP");
    EXPECT_GE(secondsWaited(line), 0.35) << capture.err();
    EXPECT_LT(secondsWaited(line), 0.6) << "the quiet time of the call, not its length";
    const long taken = samplesFilled(line) / static_cast<long>(Samples_Per_Datagram);
    EXPECT_GE(taken, 2) << "several gaps, each below the limit, added up: " << line;
    EXPECT_EQ(datagramsTaken(line), taken) << "the line says that datagrams came: " << line;
    for (std::size_t k = 0; k < static_cast<std::size_t>(taken) * Samples_Per_Datagram; ++k)
        ASSERT_EQ(cip.samples[k], asSample(positionValue(static_cast<std::int64_t>(k)))) << k;
    EXPECT_TRUE(waitQueued(static_cast<std::size_t>(trickled - taken)));
}

// Datagrams too short for the stream during a call that gets none it can use: the line says
// how many were dropped and how long the last was, not only that no datagram came. The
// sender keeps sending until the call returns, so some come during it.
TEST_F(StreamFixture, GiveUpNamesTheDatagramsOfTheWrongLengthThatCame) {
    module->giveUpAfter = Short_Wait;
    start();
    std::atomic<bool> returned{false};
    std::thread navigationUnit([&] {
        const std::uint16_t record[28] = {};
        while (!returned.load()) {
            sender->send(record, sizeof record);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    matlabhost::testing::OutputCapture capture;
    const Result cip = request(GET_WX_CIP, Wx_Cip);
    returned = true;
    navigationUnit.join();
    capture.stop();
    EXPECT_EQ(cip.status, 0.0);
    const std::string line = giveUpLine(capture.err(), "GET_WX_CIP");
    EXPECT_EQ(line.substr(0, line.find(" for ")),
              "[pulsetap] GET_WX_CIP gave up: no datagram on 127.0.0.1:" + std::to_string(port))
        << capture.err();
    const auto wrong = line.find(" s; ");
    ASSERT_NE(wrong, std::string::npos) << line;
    EXPECT_GE(std::stol(line.substr(wrong + 4)), 1) << line;
    EXPECT_NE(line.find(" of the wrong length dropped, the last 56 bytes long; status 0, 0 of ", wrong),
              std::string::npos)
        << line;
}

// A silent request ends within a wait slice of the host's interrupt, not at its give-up;
// datagrams queued while the interrupt is pending are not taken, and the next request
// begins with the first of them.
TEST_F(StreamFixture, InterruptEndsTheWaitAndLeavesTheQueueToTheNextRequest) {
    testsupport::HostInterrupt interrupt;
    start();
    std::thread user([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        interrupt.raise();
    });
    matlabhost::testing::OutputCapture capture;
    const auto began = std::chrono::steady_clock::now();
    const Result silent = request(GET_WX_CIP, Wx_Cip);
    const double took = testsupport::secondsSince(began);
    user.join();
    EXPECT_EQ(silent.status, 0.0);
    EXPECT_LT(took, 0.3 + 0.2) << "the wait looks at the interrupt while it sleeps";
    EXPECT_NE(giveUpLine(capture.err(), "GET_WX_CIP", " interrupted: "), "") << capture.err();

    sendDatagrams(positionStream(10, [](std::int64_t) { return false; }));
    const Result pending = request(GET_UAS_CIP, Uas_Cip);
    capture.stop();
    EXPECT_EQ(pending.status, 0.0);
    EXPECT_EQ(queued(), 10u) << "nothing taken while the interrupt is pending";

    interrupt.clear();
    module->giveUpAfter = Short_Wait;
    const Result next = request(GET_UAS_CIP, Uas_Cip);
    EXPECT_EQ(next.status, 0.0);
    for (std::size_t k = 0; k < 10 * Samples_Per_Datagram; ++k)
        ASSERT_EQ(next.samples[k], asSample(positionValue(static_cast<std::int64_t>(k)))) << k;
}

}  // namespace
}  // namespace streamtest
