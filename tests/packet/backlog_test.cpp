// A backlog is bounded by memory as well as by count: the bound of PULSETAP_MAX_BACKLOG_MB
// (or half the memory available) acts exactly as a full queue does.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "PacketTestSupport.hpp"

namespace md = matlab::data;
namespace ps = corvid::sdr::pulsetap;
using matlabhost::testing::OutputCapture;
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
    sendPackets(port, radarsim::Schedule{}, 108);
    ASSERT_TRUE(testsupport::waitUntil([&] { return figure("droppedQueueFull") == 1; }, std::chrono::seconds(10)));
    capture.stop();
    EXPECT_NE(capture.err().find("(packetcollector) ooops\n(packetcollector) Error -- queue full.\n"), std::string::npos)
        << capture.err();
    EXPECT_EQ(figure("datagramsAccepted"), 105);
    EXPECT_EQ(figure("queueCapacity"), 105);
    EXPECT_EQ(queued(), 105u) << "the packets queued before stay available";
    EXPECT_TRUE(module->packetCollector->done) << "the listener stopped, as on a full queue";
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
