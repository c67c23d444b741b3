// Bad datagrams mixed into the radar's traffic must not cost the radar's packets: every
// datagram that arrives, whatever its length, sends the listener straight back to the
// socket. Each row sends radar packets at 2,000/s with bad datagrams of one kind between
// them at a rate of their own (a tenth of that under ThreadSanitizer, half under
// AddressSanitizer); a listener that paused after each bad datagram (even for
// the ~60 us a 1 us sleep takes here) falls behind at 20,000/s and the kernel drops packets.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "PacketTestSupport.hpp"
#include "UdpSender.hpp"

namespace {

namespace ps = corvid::sdr::pulsetap;
using Clock = std::chrono::steady_clock;

struct BadKind {
    const char* name;
    std::size_t length;
    int perMillisecond;  // bad datagrams sent between the packets of each millisecond
};

// Sanitizer builds receive several times slower: they send each millisecond's datagrams
// over a longer span (the normal build is the one that shows a pause per datagram).
#if defined(__SANITIZE_THREAD__)
constexpr int Slowdown = 10;
#elif defined(__SANITIZE_ADDRESS__)
constexpr int Slowdown = 2;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr int Slowdown = 10;
#elif __has_feature(address_sanitizer)
constexpr int Slowdown = 2;
#else
constexpr int Slowdown = 1;
#endif
#else
constexpr int Slowdown = 1;
#endif

class HostileTrafficTest : public packettest::PulsetapTest, public ::testing::WithParamInterface<BadKind> {};

std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

TEST_P(HostileTrafficTest, EveryPacketArrivesAndEveryBadDatagramIsCounted) {
    const BadKind kind = GetParam();
    start();
    auto& counters = module->packetCollector->counters;
    matlabhost::testing::OutputCapture capture;

    radarsim::Schedule schedule;
    schedule.firstSeq = 1;
    radarsim::PacketGenerator generator(schedule);
    netcheck::UdpSender sender("127.0.0.1", port);
    const std::vector<unsigned char> bad(kind.length == 0 ? 1 : kind.length, 0x5A);
    constexpr int Milliseconds = 1500, PacketsPerMillisecond = 2;
    std::uint64_t packetsSent = 0, badSent = 0;
    const Clock::time_point begin = Clock::now();
    for (int ms = 0; ms < Milliseconds; ++ms) {
        for (int p = 0; p < PacketsPerMillisecond; ++p) {
            const radarsim::Datagram d = generator.next();
            ASSERT_TRUE(sender.send(d.bytes, d.length));
            ++packetsSent;
            for (int b = 0; b < kind.perMillisecond / PacketsPerMillisecond; ++b) {
                ASSERT_TRUE(sender.send(bad.data(), kind.length));
                ++badSent;
            }
        }
        std::this_thread::sleep_until(begin + std::chrono::milliseconds((ms + 1) * Slowdown));
    }
    const std::uint64_t sent = packetsSent + badSent;
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            return counters.datagramsReceived.load() + static_cast<std::uint64_t>(counters.kernelDrops()) >=
                   sent;
        },
        std::chrono::seconds(10)));
    const double seconds = testsupport::secondsSince(begin);
    capture.stop();

    EXPECT_EQ(counters.kernelDrops(), 0);
    EXPECT_EQ(counters.datagramsAccepted.load(), packetsSent);
    EXPECT_EQ(counters.droppedLength.load(), badSent);
    EXPECT_EQ(counters.datagramsReceived.load(), sent);
    EXPECT_EQ(module->packetCollector->sequence.sequenceGaps.load(), 0u);
    EXPECT_EQ(queued(), packetsSent);

    // The mismatch line at most once a second; an empty datagram has no length to report.
    const std::size_t lines = occurrences(capture.out(), "packet mismatch?");
    if (kind.length == 0) {
        EXPECT_EQ(lines, 0u);
    } else {
        EXPECT_GE(lines, 1u);
        EXPECT_LE(lines, static_cast<std::size_t>(seconds) + 1) << capture.out();
        if (lines > 1) {
            EXPECT_NE(capture.out().find("more not shown)"), std::string::npos) << capture.out();
        }
    }
    stop();
}

INSTANTIATE_TEST_SUITE_P(Kinds, HostileTrafficTest,
                         ::testing::Values(BadKind{"empty", 0, 20}, BadKind{"oneByte", 1, 20},
                                           BadKind{"oneShort", corvid::sdr::TarnPacketBytes - 1, 2},
                                           BadKind{"oneLong", corvid::sdr::TarnPacketBytes + 1, 2},
                                           BadKind{"largest", 65507, 2}),
                         [](const ::testing::TestParamInfo<BadKind>& info) { return std::string(info.param.name); });

}  // namespace
