// A backlog is bounded by memory as well as by count: the bound of PULSETAP_MAX_BACKLOG_MB
// (or half the memory available) acts exactly as a full queue does; a collection halted on
// it hands out what it queued, says why it ended and comes back with SKIP_TO_LIVE.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "PacketTestSupport.hpp"

namespace md = matlab::data;
namespace ps = corvid::sdr::pulsetap;
using matlabhost::testing::OutputCapture;
using packettest::consecutive;
using packettest::samplesMatch;
using packettest::scalar;
using packettest::sendPackets;

namespace {

class Backlog : public packettest::PulsetapTest {
protected:
    void TearDown() override {
        ::unsetenv("PULSETAP_MAX_BACKLOG_MB");
        PulsetapTest::TearDown();
    }
    double figure(const char* name) {
        md::StructArray s(call(ps::DEBUG, 1)[0]);
        return *md::TypedArray<double>(s[0][name]).begin();
    }
};

TEST_F(Backlog, TheBudgetBoundsTheQueueAsAFullQueueWould) {
    ::setenv("PULSETAP_MAX_BACKLOG_MB", "3", 1);
    OutputCapture capture;
    call(ps::START);
    // 3 MB, the smallest bound that holds a UAS CIP, holds 105 packets of 27840 bytes in the
    // queue's blocks: blocks of 7 packets (48 pages each), 16 of them when the queue is full
    // (its first block partly read, its last partly written), 3,145,728 bytes.
    EXPECT_NE(capture.err().find("[pulsetap] backlog bound: 105 packets (3 MB), PULSETAP_MAX_BACKLOG_MB=3\n"),
              std::string::npos)
        << capture.err();
    // The first 100 in steps the listener has taken before the next is sent, so the kernel's
    // receive buffer never decides how many reach the queue; then 8 more, past the bound.
    radarsim::Schedule schedule;
    for (std::uint32_t sent = 0; sent < 100; sent += 20) {
        schedule.firstSeq = sent;
        sendPackets(port, schedule, 20);
        ASSERT_TRUE(testsupport::waitUntil([&] { return figure("datagramsAccepted") == sent + 20; },
                                           std::chrono::seconds(10)));
    }
    schedule.firstSeq = 100;
    sendPackets(port, schedule, 8);
    ASSERT_TRUE(testsupport::waitUntil([&] { return figure("droppedQueueFull") == 1; }, std::chrono::seconds(10)));
    capture.stop();
    EXPECT_NE(capture.err().find("(packetcollector) ooops\n(packetcollector) Error -- queue full.\n"), std::string::npos)
        << capture.err();
    EXPECT_EQ(figure("datagramsAccepted"), 105);
    EXPECT_EQ(figure("queueCapacity"), 105);
    EXPECT_EQ(queued(), 105u) << "the packets queued before stay available";
    EXPECT_TRUE(module->packetCollector->done) << "the listener stopped, as on a full queue";
}

// A bound of a few CIPs, filled over multicast while no request runs: collection halts,
// every packet queued before comes out in order, the request that runs out of them ends at
// once, the next one fails with the reason and the way back, DEBUG says collection does
// not run, and SKIP_TO_LIVE collects again on the same group with the counts going on.
TEST_F(Backlog, AHaltedCollectionHandsOutItsPacketsSaysWhyAndComesBackWithSkipToLive) {
    REQUIRE_ISOLATED_NETWORK();
    ::setenv("PULSETAP_MAX_BACKLOG_MB", "8", 1);
    module->giveUpWithoutPackets = std::chrono::minutes(2);  // a request that waited would show
    const std::string group = "224.0.0.10", where = group + ":" + std::to_string(port);
    {
        OutputCapture quiet;
        call(ps::SET_LISTENING_ADDR, 1, {factory.createScalar(group)});
    }
    start();
    const auto capacity = static_cast<std::size_t>(figure("queueCapacity"));
    constexpr std::size_t Cip = 80;
    ASSERT_GE(capacity, 2 * Cip);
    sendPackets(port, radarsim::Schedule{}, capacity + 3, group);
    ASSERT_TRUE(testsupport::waitUntil([&] { return figure("collecting") == 0; }, std::chrono::seconds(10)));
    EXPECT_EQ(figure("droppedQueueFull"), 1);
    EXPECT_EQ(figure("datagramsAccepted"), static_cast<double>(capacity));

    auto getUasCip = [&] { return call(ps::GET_UAS_CIP, 6, {int16Array(corvid::sdr::PriLenInt16s, 160)}); };
    OutputCapture capture;
    for (std::size_t k = 0; k < capacity / Cip; ++k) {
        SCOPED_TRACE(k);
        const std::vector<md::Array> out = getUasCip();
        ASSERT_EQ(scalar(out[0]), 1.0);
        const md::TypedArray<std::int16_t> cip(out[1]);
        EXPECT_TRUE(samplesMatch(&*cip.begin(), consecutive(static_cast<std::uint32_t>(k * Cip), Cip)));
    }
    const std::size_t rest = capacity % Cip;
    const std::string cause =
        "the queue was full at " + std::to_string(capacity) + " packets (PULSETAP_MAX_BACKLOG_MB sets that bound)";
    const std::string reason = "collection halted because " + cause;
    if (rest != 0) {
        const auto begin = std::chrono::steady_clock::now();
        EXPECT_EQ(scalar(getUasCip()[0]), 0.0) << "the last packets, not a whole CIP";
        EXPECT_LT(testsupport::secondsSince(begin), 60.0) << "ended at once, not at its give-up time";
    }
    const std::string refused = testsupport::raisedError([&] { getUasCip(); });
    capture.stop();
    EXPECT_EQ(refused, "pulsetap:halted: GET_UAS_CIP returns nothing: " + reason +
                           ", and every one of the packets queued before the halt has been handed out. "
                           "pulsetap('SKIP_TO_LIVE') collects again on " + where +
                           "; so do STOP and START (pulsetap(0); pulsetap(1)).");
    if (rest != 0) {
        EXPECT_NE(capture.err().find("[pulsetap] GET_UAS_CIP ended: " + reason + ", and nothing more is queued; "
                                     "status 0, " + std::to_string(rest * corvid::sdr::PacketLenInt16s) +
                                     " of 1108480 samples kept for the next call\n"),
                  std::string::npos)
            << capture.err();
    }
    EXPECT_EQ(capture.err().find("gave up"), std::string::npos) << capture.err();
    EXPECT_EQ(figure("collecting"), 0);

    OutputCapture skipping;
    call(factory.createCharArray("SKIP_TO_LIVE"), 0);
    skipping.stop();
    EXPECT_EQ(skipping.err(), "[pulsetap] SKIP_TO_LIVE: dropped 0 packets, the queue was empty; collection had halted because " + cause +
                                  ", and collects again on " + where + "\n");
    EXPECT_EQ(figure("collecting"), 1);
    sendPackets(port, radarsim::Schedule{5000}, Cip, group);
    OutputCapture gap;  // the sequence check reports the skip's gap
    const std::vector<md::Array> after = getUasCip();
    gap.stop();
    ASSERT_EQ(scalar(after[0]), 1.0) << "new packets arrive after the skip";
    EXPECT_TRUE(samplesMatch(&*md::TypedArray<std::int16_t>(after[1]).begin(), consecutive(5000, Cip)));
    EXPECT_EQ(figure("datagramsAccepted"), static_cast<double>(capacity + Cip)) << "the counts go on";
    EXPECT_EQ(figure("datagramsReceived"), figure("datagramsAccepted") + figure("droppedLength") +
                                               figure("droppedQueueFull") + figure("droppedNoMemory"));
}

// A bound set too small for one UAS CIP (80 packets) would fill within START's own settling
// time at the radar's rate, and one above the memory available would let a backlog end the
// session: each is moved to the nearest bound that works, with a warning (printed also when
// the module is quiet) and the bound line saying so.
TEST_F(Backlog, ASetBoundThatCannotWorkIsMovedToTheNearestThatDoesWithALine) {
    struct Case {
        const char* value;
        const char* warning;  // the start of the warning line
        const char* setBy;    // the bound line's end
    };
    const Case cases[] = {
        {"1", "[pulsetap] PULSETAP_MAX_BACKLOG_MB=\"1\" is raised to 3: a smaller bound cannot hold one GET_UAS_CIP "
              "(80 packets)\n",
         ", PULSETAP_MAX_BACKLOG_MB=3 (raised from \"1\")\n"},
        {"2", "[pulsetap] PULSETAP_MAX_BACKLOG_MB=\"2\" is raised to 3: ", " (raised from \"2\")\n"},
        // 16 EiB (the 17592186044415 MB) and a number too large to count at all.
        {"17592186044415", "[pulsetap] PULSETAP_MAX_BACKLOG_MB=\"17592186044415\" is lowered to ", nullptr},
        {"123456789012345678901234567890", "[pulsetap] PULSETAP_MAX_BACKLOG_MB=\"123456789012345678901234567890\" is lowered to ",
         nullptr},
    };
    module->setQuiet(true);
    for (const Case& c : cases) {
        ::setenv("PULSETAP_MAX_BACKLOG_MB", c.value, 1);
        OutputCapture capture;
        call(ps::START);
        const double capacity = figure("queueCapacity");
        call(ps::STOP);
        capture.stop();
        const std::string err = capture.err();
        const auto warning = err.find(c.warning);
        ASSERT_NE(warning, std::string::npos) << c.value << ": " << err;
        if (c.setBy) {
            EXPECT_GE(capacity, 80) << c.value;
            EXPECT_LT(capacity, 200) << c.value << ": raised to the nearest bound, not far beyond";
            continue;
        }
        // "is lowered to N: only N MB of memory are available"; the queue maps N MB at most.
        unsigned long long lowered = 0, available = 0;
        ASSERT_EQ(std::sscanf(err.c_str() + warning + std::strlen(c.warning), "%llu: only %llu MB of memory are available",
                              &lowered, &available),
                  2)
            << err;
        EXPECT_EQ(lowered, available) << err;
        EXPECT_GT(available, 0u);
        EXPECT_LE(capacity * 27840, static_cast<double>(lowered) * 1048576) << c.value;
    }
}

TEST_F(Backlog, WithoutTheVariableHalfTheAvailableMemoryIsTheBound) {
    OutputCapture capture;
    call(ps::START);
    capture.stop();
    const std::string err = capture.err();
    const auto at = err.find("[pulsetap] backlog bound: ");
    ASSERT_NE(at, std::string::npos) << err;
    EXPECT_NE(err.find("), half of the ", at), std::string::npos) << err;
    const double capacity = figure("queueCapacity");
    EXPECT_EQ(err.substr(at + 26, err.find(' ', at + 26) - at - 26), std::to_string(static_cast<long long>(capacity)));
    EXPECT_GT(capacity, 0);
    EXPECT_LE(capacity, 1 << 20);
}

TEST_F(Backlog, AValueThatIsNoWholeNumberIsIgnoredWithALine) {
    ::setenv("PULSETAP_MAX_BACKLOG_MB", "lots", 1);
    OutputCapture capture;
    call(ps::START);
    capture.stop();
    EXPECT_NE(capture.err().find("[pulsetap] ignoring PULSETAP_MAX_BACKLOG_MB=\"lots\": not a whole number of megabytes "
                                 "from 1 up\n"),
              std::string::npos)
        << capture.err();
    EXPECT_NE(capture.err().find("half of the "), std::string::npos);
}

#if !defined(SANITIZER_BUILD)  // a sanitizer keeps its own shadow pages resident
// What a START maps, the spares included, and what a full queue holds both count against a
// small bound: resident memory grows by the bound at most, plus the collector's fixed part
// (its 2 MiB receive buffer, the listener's stack), idle and with the queue full.
TEST_F(Backlog, ASmallBoundHoldsForTheBlocksAStartMapsAndForAFullQueue) {
    ::setenv("PULSETAP_MAX_BACKLOG_MB", "50", 1);
    constexpr std::size_t BoundKiB = 50 * 1024, CollectorKiB = 4 * 1024;
    const std::size_t atLoad = testsupport::procStatusKiB("VmRSS");
    OutputCapture capture;
    call(ps::START);
    const std::size_t idle = testsupport::procStatusKiB("VmRSS");
    const std::size_t records = static_cast<std::size_t>(figure("queueCapacity"));
    sendPackets(port, radarsim::Schedule{}, records + 3);
    ASSERT_TRUE(testsupport::waitUntil([&] { return figure("droppedQueueFull") == 1; }, std::chrono::seconds(10)));
    const std::size_t full = testsupport::procStatusKiB("VmRSS");
    capture.stop();
    EXPECT_EQ(queued(), records);
    EXPECT_GT(records, 50u * 1024 * 1024 / 27840 * 9 / 10) << "the blocks' own cost is small beside the bound";
    EXPECT_LE(idle - atLoad, BoundKiB / 4) << "an idle START maps the first block and two spares, small ones";
    EXPECT_LE(full - atLoad, BoundKiB + CollectorKiB) << "load " << atLoad << " KiB, idle START " << idle
                                                      << " KiB, full " << full << " KiB";
    std::fprintf(stderr, "resident: load %zu KiB, idle START %zu KiB (+%zu), %zu packets queued %zu KiB (+%zu)\n",
                 atLoad, idle, idle - atLoad, records, full, full - atLoad);
}
#endif

}  // namespace
