// pulsetap(8)'s loss counters, driven with real datagrams: what each counts, when it resets,
// and that DEBUG still says what it always said.
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/ip/udp.hpp>

#include "StreamFixture.hpp"
#include "TestSupport.hpp"
#include "net/KernelDrops.hpp"
#include "net/ReceiveBuffer.hpp"

namespace streamtest {
namespace {

const std::vector<std::string> Counter_Names{
    "datagramsReceived", "datagramsAccepted", "droppedLength", "droppedQueueFull", "droppedNoMemory",
    "droppedKernel", "droppedReassembly", "reassemblyTimeouts", "droppedInterface",
    "droppedSkipped", "queueLevel", "queueHighWater", "queueCapacity", "queueReadyBytes", "queueUnreadyBlocks", "receiveBufferBytes",
    "secondsSinceLastDatagram", "secondsBehind", "collecting", "recording"};

TEST_F(StreamFixture, DebugPrintsItsLineAndAllCountersAreZeroBeforeAnyStartButTheTimeSinceADatagram) {
    matlabhost::testing::OutputCapture capture;
    const Counters c = counters();
    capture.stop();
    EXPECT_EQ(capture.out(), "MEX: Debug #8\n");
    EXPECT_EQ(capture.err(), "");
    EXPECT_EQ(c.names, Counter_Names);
    for (std::size_t k = 0; k < c.values.size(); ++k) {
        if (c.names[k] == "secondsSinceLastDatagram")
            EXPECT_TRUE(std::isnan(c.values[k])) << "NaN before any START, never a 0 that reads as fresh data";
        else
            EXPECT_EQ(c.values[k], 0) << c.names[k];
    }
}

TEST_F(StreamFixture, CountersFollowTheDatagramsAndSurviveStopUntilTheNextStart) {
    start();
    Counters c = counters();
    EXPECT_EQ(c["datagramsReceived"], 0);
    EXPECT_EQ(c["secondsSinceLastDatagram"], std::numeric_limits<double>::infinity());
    EXPECT_GT(c["receiveBufferBytes"], 0);
    EXPECT_EQ(c["recording"], 0);

    sendDatagrams(positionStream(5, [](std::int64_t) { return false; }));
    const std::vector<std::uint16_t> shortOne(4096, 1);
    matlabhost::testing::OutputCapture quiet;  // the size-mismatch line
    ASSERT_TRUE(sender->send(shortOne.data(), 100));
    ASSERT_TRUE(sender->send(shortOne.data(), 8191));
    ASSERT_TRUE(testsupport::waitUntil([&] { return corvid::sdr::pulsetap::counters.droppedLength.load() == 2; },
                                       std::chrono::seconds(10)));
    quiet.stop();
    c = counters();
    EXPECT_EQ(c["datagramsReceived"], 7);
    EXPECT_EQ(c["datagramsAccepted"], 5);
    EXPECT_EQ(c["droppedLength"], 2);
    EXPECT_EQ(c["droppedQueueFull"], 0);
    EXPECT_EQ(c["droppedKernel"], 0);
    // Read, not unknown (NaN): the loopback carries 127.0.0.1, and the namespace's counts
    // are there to compare with START's.
    EXPECT_EQ(c["droppedReassembly"], 0);
    EXPECT_EQ(c["reassemblyTimeouts"], 0);
    EXPECT_EQ(c["droppedInterface"], 0);
    EXPECT_EQ(c["queueLevel"], 5);
    EXPECT_EQ(c["queueHighWater"], 5);
    EXPECT_GE(c["secondsSinceLastDatagram"], 0);
    EXPECT_LT(c["secondsSinceLastDatagram"], 10);
    EXPECT_EQ(c["collecting"], 1);

    stop();
    const Counters afterStop = counters();
    EXPECT_EQ(afterStop["collecting"], 0) << "stopped";
    EXPECT_EQ(afterStop["datagramsReceived"], 7);
    EXPECT_EQ(afterStop["datagramsAccepted"], 5);
    EXPECT_EQ(afterStop["droppedLength"], 2);
    EXPECT_EQ(afterStop["queueHighWater"], 5);
    EXPECT_EQ(afterStop["queueLevel"], 0) << "STOP throws the backlog away";
    EXPECT_GE(afterStop["secondsSinceLastDatagram"], c["secondsSinceLastDatagram"]);

    start();
    c = counters();
    for (const char* name : {"datagramsReceived", "datagramsAccepted", "droppedLength", "droppedQueueFull",
                             "droppedKernel", "queueLevel", "queueHighWater"})
        EXPECT_EQ(c[name], 0) << name;
    EXPECT_EQ(c["secondsSinceLastDatagram"], std::numeric_limits<double>::infinity());
}

// secondsBehind is the age of the oldest queued datagram: a first batch, a pause, a second
// batch leave it at the first batch's age, well above the time since the last datagram; an
// empty queue is 0.
TEST_F(StreamFixture, SecondsBehindIsTheAgeOfTheOldestQueuedDatagram) {
    start();
    EXPECT_EQ(counters()["secondsBehind"], 0);
    const auto firstSent = std::chrono::steady_clock::now();
    sendDatagrams(positionStream(5, [](std::int64_t) { return false; }));
    const auto firstQueued = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));  // ages the first batch
    sendDatagrams(positionStream(5, [](std::int64_t) { return false; }));
    const double atLeast = testsupport::secondsSince(firstQueued);
    const Counters c = counters();
    EXPECT_GE(c["secondsBehind"], atLeast);
    EXPECT_LE(c["secondsBehind"], testsupport::secondsSince(firstSent));
    EXPECT_LT(c["secondsSinceLastDatagram"], c["secondsBehind"] - 0.3);
    {
        matlabhost::testing::OutputCapture quiet;
        command(factory.createScalar("SKIP_TO_LIVE"));
    }
    EXPECT_EQ(counters()["secondsBehind"], 0);
}

// START asks for the 256 MiB buffer the way the packet build does: it holds what a probe
// socket asking the same way is granted, and says so on standard error, once per START,
// when that is less than asked for.
TEST_F(StreamFixture, StartHoldsTheLargeReceiveBufferAndWarnsWhenLessIsGranted) {
    constexpr int request = 268435456;
    const int probe = [] {
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        UDP::requestReceiveBuffer(fd, request);
        const int granted = UDP::grantedReceiveBuffer(fd);
        ::close(fd);
        return granted;
    }();
    for (int round = 0; round < 2; ++round) {
        matlabhost::testing::OutputCapture capture;
        start();
        capture.stop();
        EXPECT_EQ(counters()["receiveBufferBytes"], probe);
        const std::string warning = "[pulsetap] warning: the kernel granted a " + std::to_string(probe) +
                                    "-byte receive buffer of the 268435456 bytes asked for; raise the limit with: "
                                    "sysctl -w net.core.rmem_max=268435456\n";
        const std::size_t at = capture.err().find(warning);
        if (probe / 2 < request) {
            ASSERT_NE(at, std::string::npos) << capture.err();
            EXPECT_EQ(capture.err().find(warning, at + 1), std::string::npos) << "once per START";
        } else {
            EXPECT_EQ(capture.err().find("warning"), std::string::npos) << capture.err();
        }
        EXPECT_EQ(capture.out().find("warning"), std::string::npos) << "the warning goes to standard error";
        stop();
    }
}

TEST_F(StreamFixture, HighWaterKeepsTheLargestLevelAfterARequestDrainsTheQueue) {
    start();
    sendDatagrams(positionStream(4, [](std::int64_t) { return false; }));
    matlabhost::testing::OutputCapture quiet;
    // A CIP takes all four datagrams, then spends its budget waiting for more.
    ASSERT_EQ(request(GET_UAS_CIP, Uas_Cip).status, 0);
    quiet.stop();
    sendDatagrams(positionStream(1, [](std::int64_t) { return false; }));
    const Counters c = counters();
    EXPECT_EQ(c["queueLevel"], 1);
    EXPECT_EQ(c["queueHighWater"], 4);
    EXPECT_EQ(c["datagramsAccepted"], 5);
}

// A START that fails (here at bind: an address of no card of this host) still leaves the
// figures of the acquisition it stopped readable.
TEST_F(StreamFixture, AStartThatFailsLeavesTheCountersOfTheAcquisitionBefore) {
    start();
    sendDatagrams(positionStream(2, [](std::int64_t) { return false; }));
    module->addr = "10.0.224.1";
    EXPECT_ANY_THROW(start());
    EXPECT_EQ(counters()["datagramsAccepted"], 2);
}

class SmallQueueCounters : public StreamFixture {
protected:
    SmallQueueCounters() : StreamFixture(2) {}
};

TEST_F(SmallQueueCounters, TheDatagramThatFindsTheQueueFullIsCounted) {
    start();
    sendDatagrams(positionStream(2, [](std::int64_t) { return false; }));
    matlabhost::testing::OutputCapture capture;
    const std::vector<std::uint16_t> one(4096, 5);
    ASSERT_TRUE(sender->send(one.data(), 8192));
    ASSERT_TRUE(testsupport::waitUntil([] { return corvid::sdr::pulsetap::done.load(); }, std::chrono::seconds(10)));
    // Halted: the producer closed the socket; its kernel count was kept.
    ASSERT_TRUE(testsupport::waitUntil([] { return corvid::sdr::pulsetap::counters.kernelDropsAtClose.load() >= 0; },
                                       std::chrono::seconds(10)));
    const Counters c = counters();
    capture.stop();
    EXPECT_EQ(capture.err(), "Error -- queue full.\n");
    EXPECT_EQ(c["datagramsReceived"], 3);
    EXPECT_EQ(c["datagramsAccepted"], 2);
    EXPECT_EQ(c["droppedQueueFull"], 1);
    EXPECT_EQ(c["queueLevel"], 2);
    EXPECT_EQ(c["queueHighWater"], 2);
    EXPECT_EQ(c["droppedKernel"], 0);

    // STOP in the Halted state joins a thread that has already ended.
    matlabhost::testing::OutputCapture quiet;
    const auto stopping = std::chrono::steady_clock::now();
    stop();
    EXPECT_LT(testsupport::secondsSince(stopping), 3.0);
    quiet.stop();
    EXPECT_EQ(counters()["droppedQueueFull"], 1) << "still readable after STOP";
}

// The reader behind droppedKernel, on a socket that nobody reads: what the kernel could not
// buffer shows in its count, and a closed socket has none.
TEST(KernelDrops, CountsWhatAnUnreadSocketCouldNotHold) {
    boost::asio::io_context io;
    boost::asio::ip::udp::socket receiver(io, boost::asio::ip::udp::endpoint(
                                                  boost::asio::ip::make_address("127.0.0.1"), 0));
    const int small = 4096;  // the kernel doubles it and keeps a floor: a few datagrams fit
    ASSERT_EQ(::setsockopt(receiver.native_handle(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
    const int fd = receiver.native_handle();
    const std::uint64_t inode = UDP::socketInode(fd);
    ASSERT_NE(inode, 0u);
    EXPECT_EQ(UDP::kernelDropsForInode(inode), 0);

    netcheck::UdpSender sender("127.0.0.1", receiver.local_endpoint().port());
    const std::vector<char> payload(8192, 1);
    for (int k = 0; k < 64; ++k) ASSERT_TRUE(sender.send(payload.data(), payload.size()));
    EXPECT_GT(UDP::kernelDropsForSocket(fd), 0);

    receiver.close();
    EXPECT_EQ(UDP::kernelDropsForInode(inode), -1);
    EXPECT_EQ(UDP::socketInode(-1), 0u);
}

}  // namespace
}  // namespace streamtest
