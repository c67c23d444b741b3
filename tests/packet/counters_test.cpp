// pulsetap(8)'s loss figures and START's receive-buffer warning, with real datagrams from the
// radar simulator's generator: what each figure counts, when it resets, and that DEBUG still
// prints what it always printed.
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "PacketTestSupport.hpp"
#include "UdpSender.hpp"
#include "net/KernelDrops.hpp"
#include "net/ReceiveBuffer.hpp"

namespace md = matlab::data;
namespace ps = corvid::sdr::pulsetap;
using matlabhost::testing::OutputCapture;
using packettest::sendPackets;

namespace {

// The test compares this list with the struct's field names element by element, so a reordered
// field fails it just as a missing or renamed one does.
const std::vector<std::string> Figure_Names{
    "datagramsReceived", "datagramsAccepted", "droppedLength",      "droppedQueueFull",
    "droppedNoMemory",   "droppedKernel",     "droppedReassembly",  "reassemblyTimeouts",
    "droppedInterface",  "droppedSkipped",    "sequenceGaps",       "packetsMissing",
    "queueLevel",        "queueHighWater",    "queueCapacity",      "queueReadyBytes",
    "queueUnreadyBlocks", "receiveBufferBytes", "secondsSinceLastDatagram", "secondsBehind", "collecting"};

// One reading of the DEBUG struct. The map sorts its keys, so the separate vector is what
// preserves the field order.
struct Figures {
    std::vector<std::string> names;
    std::map<std::string, double> value;
    // at() throws for an unknown name. A lookup that inserted a default 0 would let a misspelled
    // figure pass the many checks for zero.
    double operator[](const std::string& name) const { return value.at(name); }
};

// What the listener should have counted for a schedule: the packets and wrong-length
// datagrams sendPackets sends, and the gaps a receiver sees in their numbers.
struct Expected {
    // Doubles, because the figures they are compared with arrive from the module as doubles.
    double received = 0, wrongLength = 0, gaps = 0, missing = 0;
};

// What the kernel grants a fresh UDP socket that asks for `bytes` of receive buffer (it
// reports twice the clamped request), asked of a socket of our own rather than the module's.
int probeGrantedReceiveBuffer(int bytes) {
    // The socket is never bound, since only its buffer size matters. Failing to open it and
    // failing to set the buffer both return -1, which the caller rejects.
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return -1;
    // Asked for the way the module asks (SO_RCVBUFFORCE first when this process may).
    const int granted = UDP::requestReceiveBuffer(fd, bytes) ? UDP::grantedReceiveBuffer(fd) : -1;
    ::close(fd);
    return granted;
}

// Replays the schedule through a second generator and keeps its own count, so the module's figures
// are checked against an independent tally. Once the last packet is out, the loop still runs while
// a wrong-length datagram is pending, because that one is received too.
Expected expectedFor(const radarsim::Schedule& schedule, std::size_t count) {
    Expected e;
    radarsim::PacketGenerator generator(schedule);
    std::size_t packets = 0;
    bool have = false;
    std::uint32_t last = 0;
    while (packets < count || generator.wrongLengthPending()) {
        const radarsim::Datagram d = generator.next();
        ++e.received;
        if (!d.isPacket) {
            ++e.wrongLength;
            continue;
        }
        ++packets;
        // The first packet has no predecessor and cannot open a gap. The sum is taken in 32 bits,
        // so 0 after 4294967295 is in sequence.
        if (have && d.sequenceNumber != static_cast<std::uint32_t>(last + 1)) {
            ++e.gaps;
            // Forward jumps (also across the wrap) count what they skipped; repeats and
            // steps back count nothing.
            const std::uint32_t skipped = d.sequenceNumber - last - 1;
            // After 109, packet 113 gives 3 skipped. A repeat of 107 gives 0xFFFFFFFF and a step
            // back of 16 gives 0xFFFFFFEF; both lie in the upper half, so they count as a gap with
            // nothing missing.
            if (skipped < 0x80000000u) e.missing += skipped;
        }
        // Follows the number just seen even when it went backwards, so the packets after a step
        // back are in sequence again and one step makes one gap.
        last = d.sequenceNumber;
        have = true;
    }
    return e;
}

class LossFigures : public packettest::PulsetapTest {
protected:
    // Calls DEBUG and reads each field of the struct it returns, checking that it is a single
    // double. If asked, it also hands back what the call printed, as standard output, a bar, then
    // standard error, so one comparison covers both streams.
    Figures figures(std::string* printed = nullptr) {
        OutputCapture capture;
        const auto outputs = call(ps::DEBUG, 1);
        capture.stop();
        if (printed) *printed = capture.out() + "|" + capture.err();
        Figures f;
        const md::StructArray s(outputs[0]);
        EXPECT_EQ(s.getNumberOfElements(), 1u);
        for (const auto& name : s.getFieldNames()) f.names.push_back(std::string(name));
        md::StructArray copy = s;
        for (const auto& name : f.names) {
            const md::Array field = copy[0][name];
            EXPECT_EQ(field.getType(), md::ArrayType::DOUBLE) << name;
            EXPECT_EQ(field.getNumberOfElements(), 1u) << name;
            f.value[name] = packettest::scalar(field);
        }
        return f;
    }
};

// The bar at the end of the expected text means that nothing went to standard error. NaN needs its
// own branch because it compares unequal to every number, itself included.
TEST_F(LossFigures, DebugPrintsItsLineAndEveryFigureIsZeroBeforeAnyStartButTheTimeSinceADatagram) {
    std::string printed;
    const Figures f = figures(&printed);
    EXPECT_EQ(printed, "MEX: Debug #8\n|");
    EXPECT_EQ(f.names, Figure_Names);
    for (const auto& name : f.names) {
        if (name == "secondsSinceLastDatagram")
            EXPECT_TRUE(std::isnan(f[name])) << "NaN before any START, never a 0 that reads as fresh data";
        else
            EXPECT_EQ(f[name], 0) << name;
    }
}

struct FaultCase {
    const char* what;
    radarsim::Schedule schedule;
    std::size_t packets;
};

// Builds a table row in one call. The rows pass 0 as the interval of a fault they leave out.
radarsim::Schedule schedule(std::uint32_t first, std::uint64_t gapEvery, std::uint32_t gapSize,
                            std::uint64_t repeatEvery, std::uint64_t badEvery, std::size_t badLength = 27839) {
    radarsim::Schedule s;
    s.firstSeq = first;
    s.gapEvery = gapEvery;
    s.gapSize = gapSize;
    s.repeatEvery = repeatEvery;
    s.badLengthEvery = badEvery;
    s.badLength = badLength;
    return s;
}

// Each round has its own START and STOP. The figures begin again at zero with START, so they can
// be compared with the totals of one schedule alone.
TEST_F(LossFigures, CountEveryFaultTheSenderInjects) {
    // The wrap row sends 4294967290 to 4294967295 and then 0 to 5, and must show no gap. In the
    // step-back row, a gap of 0xFFFFFFEF added to the normal step of 1 is 16 less in 32-bit
    // arithmetic.
    const FaultCase cases[] = {
        {"clean run", schedule(100, 0, 1, 0, 0), 30},
        {"gaps of 3 every 10 packets", schedule(100, 10, 3, 0, 0), 40},
        {"a repeat every 7 packets", schedule(100, 0, 1, 7, 0), 30},
        {"27839 bytes every 5 packets", schedule(100, 0, 1, 0, 5), 30},
        {"27841 bytes every 4 packets", schedule(100, 0, 1, 0, 4, 27841), 20},
        {"across the counter's wrap", schedule(4294967290u, 0, 1, 0, 0), 12},
        {"a step back of 16 every 8 packets", schedule(1000, 8, 0xFFFFFFEFu, 0, 0), 24},
        {"everything at once", schedule(7, 6, 2, 5, 9), 50},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.what);
        start();
        const Expected e = expectedFor(c.schedule, c.packets);
        {
            OutputCapture quiet;  // the mismatch lines
            sendPackets(port, c.schedule, c.packets);
            ASSERT_TRUE(testsupport::waitUntil(
                [&] {
                    // The listener counts a datagram received before it counts it accepted.
                    const auto& counters = module->packetCollector->counters;
                    return counters.datagramsReceived.load() >= e.received &&
                           counters.datagramsAccepted.load() >= c.packets;
                },
                std::chrono::seconds(10)));
        }
        const Figures f = figures();
        EXPECT_EQ(f["datagramsReceived"], e.received);
        EXPECT_EQ(f["datagramsAccepted"], static_cast<double>(c.packets));
        EXPECT_EQ(f["droppedLength"], e.wrongLength);
        EXPECT_EQ(f["droppedQueueFull"], 0);
        EXPECT_EQ(f["droppedKernel"], 0);
        EXPECT_EQ(f["sequenceGaps"], e.gaps);
        EXPECT_EQ(f["packetsMissing"], e.missing);
        // Nothing takes packets during a round, so the level and the high-water mark both equal
        // the number of packets sent.
        EXPECT_EQ(f["queueLevel"], static_cast<double>(c.packets));
        EXPECT_EQ(f["queueHighWater"], static_cast<double>(c.packets));
        EXPECT_GE(f["secondsSinceLastDatagram"], 0);
        EXPECT_LT(f["secondsSinceLastDatagram"], 10);
        stop();
    }
}

TEST_F(LossFigures, GapsAreCountedAsPacketsArriveNotAsTheyAreTaken) {
    // The commands' own sequence check sees only the packets they take; the listener's
    // figures cover every packet, taken or not.
    start();
    sendPackets(port, schedule(50, 5, 10, 0, 0), 20);
    waitForQueue(20);
    const Figures f = figures();
    // 20 packets with a jump after every 5 give jumps after the 5th, 10th and 15th. A jump after
    // the 20th would need a later packet to show it. Three jumps of 10 make 30 missing.
    EXPECT_EQ(f["sequenceGaps"], 3);
    EXPECT_EQ(f["packetsMissing"], 30);
    OutputCapture quiet;
    auto outputs = call(ps::INIT_PRI_UAS, 2, {doubleArray(corvid::sdr::PriLenInt16s)});
    quiet.stop();
    EXPECT_EQ(figures()["queueLevel"], 0) << "the warm-up took all 21";
    // The mark records the peak, so emptying the queue leaves it at 20.
    EXPECT_EQ(figures()["queueHighWater"], 20);
}

TEST_F(LossFigures, StayReadableAfterStopAndStartAgainAtZero) {
    start();
    // Infinity means started but nothing received yet, as distinct from the NaN reported before
    // any START.
    EXPECT_EQ(figures()["secondsSinceLastDatagram"], std::numeric_limits<double>::infinity())
        << "nothing has come since START";
    const double blockBytes = static_cast<double>(module->packetCollector->queue->blocks().blockBytes());
    EXPECT_EQ(figures()["queueReadyBytes"], 2 * blockBytes) << "START makes two spare blocks ready";
    EXPECT_EQ(figures()["queueUnreadyBlocks"], 0);
    // Kept in a local because it is compared with the figure read after STOP.
    const int granted = module->packetCollector->client.grantedReceiveBufferBytes();
    EXPECT_GT(granted, 0);
    ASSERT_NE(module->packetCollector->counters.socketInode, 0u);
    EXPECT_EQ(UDP::kernelDropsForInode(module->packetCollector->counters.socketInode), 0)
        << "the socket is found in /proc/net/udp by its inode";
    // Sends 1 to 4, 6 to 9 and 11 to 14, so 5 and 10 are missing: two gaps of one packet each.
    sendPackets(port, schedule(1, 4, 1, 0, 0), 12);
    waitForQueue(12);
    EXPECT_EQ(figures()["collecting"], 1);
    stop();
    Figures f = figures();
    EXPECT_EQ(f["collecting"], 0) << "stopped";
    EXPECT_EQ(f["datagramsReceived"], 12);
    EXPECT_EQ(f["datagramsAccepted"], 12);
    EXPECT_EQ(f["sequenceGaps"], 2);
    EXPECT_EQ(f["packetsMissing"], 2);
    EXPECT_EQ(f["queueLevel"], 0) << "STOP drained the queue";
    EXPECT_EQ(f["queueHighWater"], 12);
    EXPECT_EQ(f["droppedKernel"], 0) << "read just before the socket closed";
    EXPECT_EQ(f["receiveBufferBytes"], granted);
    // The datagrams all came before STOP, and the time since the last one goes on growing while
    // STOP runs.
    const double since = f["secondsSinceLastDatagram"];
    EXPECT_GE(since, 1.0) << "STOP takes over a second";
    EXPECT_LT(since, 30);

    start();
    f = figures();
    for (const char* name : {"datagramsReceived", "datagramsAccepted", "sequenceGaps", "packetsMissing",
                             "queueHighWater", "queueLevel"})
        EXPECT_EQ(f[name], 0) << name;
    EXPECT_EQ(f["secondsSinceLastDatagram"], std::numeric_limits<double>::infinity());
    stop();
}

TEST_F(LossFigures, DroppedKernelCountsWhatAStalledListenerLeftToTheKernel) {
    start();
    const auto& counters = module->packetCollector->counters;
    const int granted = module->packetCollector->client.grantedReceiveBufferBytes();
    // The burst size is computed from this value through an unsigned cast, where a negative one
    // would become enormous. For example, 425984 bytes hold 15 whole packets of 27840, giving a
    // burst of 230.
    ASSERT_GT(granted, 0);
    // Twice what the granted buffer holds in whole packets, and some: the kernel must drop.
    const std::size_t burst = static_cast<std::size_t>(granted) / corvid::sdr::TarnPacketBytes * 2 + 200;
    netcheck::UdpSender sender("127.0.0.1", port);
    OutputCapture quiet;
    // The listener prints its "packet mismatch" line under stdout's lock: holding the lock
    // stalls it right after it counts a wrong-length datagram, with its socket unread.
    flockfile(stdout);
    const char wrongLength[10] = {};
    // The outcome is kept in a flag while the lock is held. A failing ASSERT here would return
    // from the test with stdout still locked, and the listener would stay blocked in its print.
    bool stalled = sender.send(wrongLength, sizeof wrongLength) &&
                   testsupport::waitUntil([&] { return counters.droppedLength.load() == 1; }, std::chrono::seconds(10));
    if (stalled) sendPackets(port, radarsim::Schedule{}, burst);
    // Waits for a drop to show before the lock is released; once the listener runs again it
    // empties the buffer and drops may stop.
    const bool kernelDropped = stalled && testsupport::waitUntil(
        [&] { return UDP::kernelDropsForInode(counters.socketInode) > 0; }, std::chrono::seconds(10));
    funlockfile(stdout);
    ASSERT_TRUE(stalled);
    ASSERT_TRUE(kernelDropped) << "a " << burst << "-packet burst fitted into a " << granted << "-byte buffer";
    // Every datagram sent was either received or dropped by the kernel.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            // The extra one is the wrong-length datagram that caused the stall. When the sum is
            // complete, nothing is left in the socket and the totals are final.
            return static_cast<long long>(counters.datagramsReceived.load()) +
                       UDP::kernelDropsForInode(counters.socketInode) ==
                   static_cast<long long>(burst + 1);
        },
        std::chrono::seconds(20)))
        << counters.datagramsReceived.load() << " received, " << UDP::kernelDropsForInode(counters.socketInode)
        << " dropped of " << burst + 1;
    quiet.stop();
    const Figures f = figures();
    EXPECT_GT(f["droppedKernel"], 0);
    EXPECT_EQ(f["droppedKernel"], UDP::kernelDropsForInode(counters.socketInode));
    EXPECT_EQ(f["datagramsReceived"] + f["droppedKernel"], static_cast<double>(burst + 1));
    // The wrong-length datagram was received before the burst began, so every drop is a packet of
    // the burst.
    EXPECT_EQ(f["datagramsAccepted"], static_cast<double>(burst) - f["droppedKernel"]);
    stop();
}

TEST_F(LossFigures, StartWarnsOnceWhenTheKernelGrantsLessThanAskedFor) {
    // Makes the same request as the module, under the same kernel limits, so the two grants should
    // match.
    const int granted = probeGrantedReceiveBuffer(268435456);
    ASSERT_GT(granted, 0);
    // The second round shows that the warning belongs to each START, not just to the first in the
    // process.
    for (int round = 0; round < 2; ++round) {
        OutputCapture capture;
        call(ps::START);
        capture.stop();
        EXPECT_EQ(module->packetCollector->counters.receiveBufferBytes, granted);
        const std::string warning = "[pulsetap] warning: the kernel granted a " + std::to_string(granted) +
                                    "-byte receive buffer of the 268435456 bytes asked for; raise the limit with: "
                                    "sysctl -w net.core.rmem_max=268435456\n";
        const std::string err = capture.err();
        const std::size_t at = err.find(warning);
        // The kernel reports double what it set aside. A grant of 425984 stands for 212992 and
        // must warn; a full grant reads 536870912, whose half equals the request, and must not.
        if (granted / 2 < 268435456) {
            ASSERT_NE(at, std::string::npos) << err;
            EXPECT_EQ(err.find(warning, at + 1), std::string::npos) << "once per START";
            EXPECT_LT(err.find("[pulsetap] attempting to start"), at);
        } else {
            EXPECT_EQ(err.find("warning"), std::string::npos) << err;
        }
        EXPECT_EQ(capture.out().find("warning"), std::string::npos) << "the warning goes to standard error";
    }
    stop();
}

}  // namespace
