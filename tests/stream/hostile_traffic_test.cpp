// Bad datagrams mixed into the stream must not cost the radar's data: every datagram that
// arrives, whatever its length, sends the producer straight back to the socket. Each row
// sends rounds of bad datagrams of one kind followed by stream datagrams; a round must be
// queued within a second, where a producer that paused 50 ms per bad datagram would need
// 1.5 s, and the kernel's default socket buffer (about 20 datagrams) would overflow long
// before that at the radar's rate.
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "StreamFixture.hpp"
#include "TestSupport.hpp"

namespace {

using namespace streamtest;
namespace st = corvid::sdr::pulsetap;

struct BadKind {
    const char* name;
    std::size_t length;
    int perRound;  // with the round's 5 stream datagrams, within the kernel's default buffer
};

class StreamHostileTrafficTest : public StreamFixture, public ::testing::WithParamInterface<BadKind> {};

std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

TEST_P(StreamHostileTrafficTest, TheStreamArrivesWholeAndEveryBadDatagramIsCounted) {
    const BadKind kind = GetParam();
    constexpr int Rounds = 8, GoodPerRound = 5;
    const int BadPerRound = kind.perRound;
    start();
    const std::vector<std::uint16_t> stream = positionStream(Rounds * GoodPerRound, [](std::int64_t) { return false; });
    const std::vector<unsigned char> bad(Datagram_Bytes, 0);
    matlabhost::testing::OutputCapture capture;
    const auto begin = std::chrono::steady_clock::now();
    int roundsQueued = 0;
    for (int round = 0; round < Rounds; ++round) {
        for (int b = 0; b < BadPerRound; ++b) sender->send(bad.data(), kind.length);
        for (int g = 0; g < GoodPerRound; ++g)
            sender->send(stream.data() + (round * GoodPerRound + g) * Samples_Per_Datagram, Datagram_Bytes);
        const std::size_t expected = static_cast<std::size_t>((round + 1) * GoodPerRound);
        if (!testsupport::waitUntil([&] { return st::counters.datagramsAccepted.load() >= expected; },
                                    std::chrono::seconds(1)))
            break;
        ++roundsQueued;
    }
    const double seconds = testsupport::secondsSince(begin);
    capture.stop();
    ASSERT_EQ(roundsQueued, Rounds) << "a round not queued within 1 s; accepted "
                                    << st::counters.datagramsAccepted.load() << ", kernel drops " << counters()["droppedKernel"];

    const Counters c = counters();
    EXPECT_EQ(c["droppedKernel"], 0);
    EXPECT_EQ(c["datagramsAccepted"], Rounds * GoodPerRound);
    EXPECT_EQ(c["droppedLength"], Rounds * BadPerRound);
    EXPECT_EQ(c["datagramsReceived"], Rounds * (GoodPerRound + BadPerRound));
    // The queue holds the stream as sent, datagram after datagram.
    ASSERT_EQ(queued(), static_cast<std::size_t>(Rounds * GoodPerRound));
    for (int d = 0; d < Rounds * GoodPerRound; ++d) {
        const UDPStruct* slot = module->queue->front();
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(std::memcmp(slot->data, stream.data() + d * Samples_Per_Datagram, Datagram_Bytes), 0) << d;
        module->queue->pop();
    }

    // The size-mismatch line at most once a second; an empty datagram has no size to report.
    const std::size_t lines = occurrences(capture.out(), "datagram size mismatch?");
    if (kind.length == 0) {
        EXPECT_EQ(lines, 0u);
    } else {
        EXPECT_GE(lines, 1u);
        EXPECT_LE(lines, static_cast<std::size_t>(seconds) + 1) << capture.out();
    }
    stop();
}

INSTANTIATE_TEST_SUITE_P(Kinds, StreamHostileTrafficTest,
                         ::testing::Values(BadKind{"empty", 0, 30}, BadKind{"oneByte", 1, 30},
                                           BadKind{"oneShort", Datagram_Bytes - 1, 4}),
                         [](const ::testing::TestParamInfo<BadKind>& info) { return std::string(info.param.name); });

}  // namespace
