// PacketCollector<TarnPacket>: which datagrams become packets, their order, stop, overflow,
// and the choice of multicast (UDP::isMulticastGroup, which every module uses).
#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "PacketTestSupport.hpp"
#include "UdpSender.hpp"

using corvid::sdr::PacketCollector;
using corvid::sdr::TarnPacket;
using matlabhost::testing::OutputCapture;
using packettest::sendPackets;

namespace {

std::unique_ptr<PacketCollector<TarnPacket>> startedCollector(std::uint16_t port, std::size_t capacity,
                                                              const std::string& address = "127.0.0.1") {
    auto collector = std::make_unique<PacketCollector<TarnPacket>>(address, port, capacity);
    collector->start();
    return collector;
}

bool waitForQueue(PacketCollector<TarnPacket>& collector, std::size_t n) {
    return testsupport::waitUntil([&] { return collector.getQueueSize() >= n; }, std::chrono::seconds(10));
}

// Positions of the lines in `text`, or npos for a missing one.
std::vector<std::size_t> positions(const std::string& text, const std::vector<std::string>& lines) {
    std::vector<std::size_t> at;
    for (const auto& line : lines) at.push_back(text.find(line));
    return at;
}

void expectInOrder(const std::string& text, const std::vector<std::string>& lines) {
    const auto at = positions(text, lines);
    for (std::size_t i = 0; i < at.size(); ++i) {
        ASSERT_NE(at[i], std::string::npos) << "missing: " << lines[i] << "\nin:\n" << text;
        if (i) {
            EXPECT_LT(at[i - 1], at[i]) << lines[i - 1] << " should come before " << lines[i];
        }
    }
}

}  // namespace

TEST(PacketCollector, KeepsOnlyExactLengthDatagramsAndReportsTheOthers) {
    const std::uint16_t port = testsupport::freeUdpPort();
    OutputCapture capture;
    auto collector = startedCollector(port, 64);
    radarsim::Schedule schedule;
    schedule.firstSeq = 7;
    schedule.badLengthEvery = 1;
    schedule.badLength = 27839;
    sendPackets(port, schedule, 2);  // packet 7, 27839 bytes, packet 8, 27839 bytes
    schedule.firstSeq = 9;
    schedule.badLength = 27841;
    sendPackets(port, schedule, 1);  // packet 9, 27841 bytes
    ASSERT_TRUE(waitForQueue(*collector, 3));
    ASSERT_TRUE(testsupport::waitUntil([&] { return collector->counters.droppedLength.load() == 3; },
                                       std::chrono::seconds(5)));
    // The line comes at most once a second: the first is printed, the two after it held back.
    std::string out = capture.out();
    const std::string first = "\r(packetcollector) packet mismatch?  Expected 27840 and received 27839";
    EXPECT_NE(out.find(first), std::string::npos) << out;
    EXPECT_EQ(out.find(first), out.rfind("\r(packetcollector)")) << out;
    // A second later the next one is printed, with the count of those held back.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    netcheck::UdpSender sender("127.0.0.1", port);
    ASSERT_TRUE(sender.send("short", 5));
    ASSERT_TRUE(testsupport::waitUntil([&] { return capture.out().find("received 5 ") != std::string::npos; },
                                       std::chrono::seconds(5)));
    capture.stop();
    out = capture.out();
    // Each line ends, so the next line of any kind starts on a line of its own.
    EXPECT_NE(out.find(first + "\n\r(packetcollector) packet mismatch?  Expected 27840 and received 5"
                               " (2 more not shown)\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(collector->getQueueSize(), 3u);
    auto packet = std::make_unique<TarnPacket>();
    for (std::uint32_t n : {7u, 8u, 9u}) {
        ASSERT_TRUE(collector->getPacket(*packet));
        EXPECT_EQ(packet->header.sequenceNumber, n);
    }
    EXPECT_FALSE(collector->getPacket(*packet));
}

TEST(PacketCollector, HandsOutEveryByteInArrivalOrder) {
    const std::uint16_t port = testsupport::freeUdpPort();
    std::unique_ptr<PacketCollector<TarnPacket>> collector;
    {
        OutputCapture quiet;
        collector = startedCollector(port, 1024);
    }
    radarsim::Schedule schedule;
    schedule.firstSeq = 4294967200u;
    schedule.repeatEvery = 10;  // repeats are packets too
    const auto sent = sendPackets(port, schedule, 200);
    ASSERT_TRUE(waitForQueue(*collector, sent.size()));
    auto packet = std::make_unique<TarnPacket>();
    auto expected = std::make_unique<TarnPacket>();
    for (std::size_t i = 0; i < sent.size(); ++i) {
        const bool viaCopy = i % 2 == 0;  // both ways of taking a packet: copied out, or read in place
        bool same = false;
        radarsim::fillPacket(*expected, sent[i]);
        if (viaCopy) {
            ASSERT_TRUE(collector->getPacket(*packet));
            same = std::memcmp(packet.get(), expected.get(), sizeof(TarnPacket)) == 0;
        } else {
            const auto* slot = collector->queue->front();
            ASSERT_NE(slot, nullptr);
            same = std::memcmp(&slot->value, expected.get(), sizeof(TarnPacket)) == 0;
            collector->queue->pop();
        }
        ASSERT_TRUE(same) << "packet " << i << " (number " << sent[i] << ") differs from what was sent";
    }
    EXPECT_FALSE(collector->getPacket(*packet));
    EXPECT_EQ(collector->getQueueSize(), 0u);
}

TEST(PacketCollector, StopPrintsItsStepsInOrderAndEmptiesTheQueue) {
    const std::uint16_t port = testsupport::freeUdpPort();
    OutputCapture capture;
    auto collector = startedCollector(port, 64);
    sendPackets(port, radarsim::Schedule{}, 10);
    ASSERT_TRUE(waitForQueue(*collector, 10));
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_TRUE(collector->stop());
    const double seconds = testsupport::secondsSince(begin);
    capture.stop();
    EXPECT_GE(seconds, 1.0);
    EXPECT_LT(seconds, 3.0);
    EXPECT_EQ(collector->getQueueSize(), 0u);
    const std::string expectedStart = "\n\n(packetcollector) new collector for: 127.0.0.1:" + std::to_string(port) +
                                      "\n(packetcollector) new queue?\n(packetcollector) listener starting 127.0.0.1:" +
                                      std::to_string(port) + "\n";
    EXPECT_EQ(capture.err().rfind(expectedStart, 0), 0u) << capture.err();
    expectInOrder(capture.err(), {"(packetcollector) consumer_thread starting \n", "(packetcollector) trying to stop\n",
                                  "(packetcollector) listener exiting? 1 \n", "(packetcollector) slept\n",
                                  "(packetcollector) joined with consumer thread\n",
                                  "(packetcollector) joining thread\n", "(packetcollector) deleting thread\n"});
    EXPECT_EQ(capture.out(), "");
}

TEST(PacketCollector, FullQueueEndsCollectionAndKeepsWhatWasQueued) {
    const std::uint16_t port = testsupport::freeUdpPort();
    OutputCapture capture;
    auto collector = startedCollector(port, 5);  // the queue's blocks hold more: the limit is ours
    sendPackets(port, radarsim::Schedule{}, 8);
    ASSERT_TRUE(testsupport::waitUntil([&] { return collector->done.load(); }, std::chrono::seconds(5)));
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return capture.err().find("listener exiting? 1") != std::string::npos; }, std::chrono::seconds(5)));
    capture.stop();
    expectInOrder(capture.err(), {"(packetcollector) ooops\n", "(packetcollector) Error -- queue full.\n",
                                  "(packetcollector) listener exiting? 1 \n"});
    EXPECT_EQ(collector->getQueueSize(), 5u);
    auto packet = std::make_unique<TarnPacket>();
    for (std::uint32_t n = 0; n < 5; ++n) {
        ASSERT_TRUE(collector->getPacket(*packet));
        EXPECT_EQ(packet->header.sequenceNumber, n);
    }
    EXPECT_FALSE(collector->getPacket(*packet));
    sendPackets(port, radarsim::Schedule{}, 1);  // nobody listens any more
    EXPECT_TRUE(collector->stop());
    EXPECT_EQ(collector->getQueueSize(), 0u);
}

TEST(PacketCollector, QueueLimitStaysExactWhenTheQueueGrowsPastItsFirstBlock) {
    // 2500 packets fill 16 blocks of 157 (a capacity of fewer than 16 blocks of 1024 gets
    // blocks of a sixteenth of it): the first and the two START made ready, then 13 the
    // queue's tending thread makes ready ahead of the listener while no request runs; the
    // 2501st is refused.
    constexpr std::size_t capacity = 2500;
    const std::uint16_t port = testsupport::freeUdpPort();
    OutputCapture capture;
    auto collector = startedCollector(port, capacity);
    // Sent until the queue is full: a slow (sanitized) listener may leave some to the kernel.
    radarsim::Schedule schedule;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!collector->done.load() && std::chrono::steady_clock::now() < deadline) {
        sendPackets(port, schedule, 100);
        schedule.firstSeq += 100;
        testsupport::waitUntil([&] { return collector->done.load(); }, std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(collector->done.load());
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return capture.err().find("listener exiting? 1") != std::string::npos; }, std::chrono::seconds(5)));
    capture.stop();
    EXPECT_NE(capture.err().find("(packetcollector) Error -- queue full.\n"), std::string::npos);
    EXPECT_EQ(collector->getQueueSize(), capacity);
    EXPECT_EQ(collector->counters.datagramsAccepted.load(), capacity);
    EXPECT_EQ(collector->counters.droppedQueueFull.load(), 1u);
    EXPECT_EQ(collector->queue->highWater(), capacity);
    const auto& blocks = collector->queue->blocks();
    EXPECT_EQ(blocks.blockRecords(), 157u);
    EXPECT_EQ(blocks.fallbackBlocks(), 0u) << "every block was made ready ahead of the listener";
    EXPECT_LE(blocks.blocksHeld() * blocks.blockBytes(),
              PacketCollector<TarnPacket>::Queue::Blocks::bytesAtMost(capacity,
                                                                      PacketCollector<TarnPacket>::blockElements))
        << "within what the backlog bound counts";
    auto packet = std::make_unique<TarnPacket>();
    std::uint32_t last = 0;
    for (std::size_t k = 0; k < capacity; ++k) {
        ASSERT_TRUE(collector->getPacket(*packet));
        const std::uint32_t n = packet->header.sequenceNumber;
        ASSERT_TRUE(k == 0 || n > last) << "arrival order across the blocks";
        ASSERT_EQ(packet->data[13855], radarsim::expectedSample(n, 13855));
        last = n;
    }
    EXPECT_FALSE(collector->getPacket(*packet));
    OutputCapture quiet;
    collector->stop();
}

// Virtual memory of this process in KiB (VmSize in /proc/self/status).
std::size_t virtualKiB() { return testsupport::procStatusKiB("VmSize"); }

TEST(PacketCollector, ANewCollectorMapsOneBlockNotTheWholeQueue) {
    // Address space for all 2^20 slots (29 GB) would be charged to every child the host
    // forks, and fork() would fail. One block of 1024 packets is about 28 MB.
    const std::size_t before = virtualKiB();
    OutputCapture quiet;
    PacketCollector<TarnPacket>* collector = new PacketCollector<TarnPacket>("127.0.0.1", 1);
    const std::size_t grown = virtualKiB() - before;
    delete collector;
    quiet.stop();
    EXPECT_EQ(PacketCollector<TarnPacket>::defaultCapacity, std::size_t(1) << 20);
    EXPECT_LT(grown, 256u * 1024) << "KiB of address space taken by a new collector";
}

#if !defined(SANITIZER_BUILD)  // a sanitizer's allocator keeps freed memory resident
// Resident memory of this process in KiB (VmRSS in /proc/self/status).
std::size_t residentKiB() { return testsupport::procStatusKiB("VmRSS"); }

TEST(PacketCollector, AConsumerThatKeepsUpStaysInsideTheFirstBlock) {
    const std::uint16_t port = testsupport::freeUdpPort();
    std::unique_ptr<PacketCollector<TarnPacket>> collector;
    {
        OutputCapture quiet;
        collector = startedCollector(port, PacketCollector<TarnPacket>::defaultCapacity);
    }
    auto packet = std::make_unique<TarnPacket>();
    radarsim::Schedule schedule;
    std::size_t taken = 0;
    // Batches of 100 packets, each taken as it arrives: the queue never holds a block's worth.
    auto streamBatches = [&](int batches) {
        for (int b = 0; b < batches; ++b) {
            schedule.firstSeq = static_cast<std::uint32_t>(taken + 1);
            const std::size_t sent = sendPackets(port, schedule, 100).size();
            for (std::size_t k = 0; k < sent; ++k) {
                ASSERT_TRUE(testsupport::waitUntil([&] { return collector->getPacket(*packet); },
                                                   std::chrono::seconds(10)));
                ++taken;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    };
    // Twice round the first block (1024 slots of about 28 KB), so all of it is resident.
    streamBatches(21);
    const std::size_t warm = residentKiB();
    streamBatches(60);  // a few seconds more
    const std::size_t grown = residentKiB() - std::min(warm, residentKiB());
    EXPECT_LT(collector->queue->highWater(), 1024u);
    // A second block would add 28 MB; allow for the test's own allocations.
    EXPECT_LT(grown, 8u * 1024) << "KiB of resident memory added while the consumer kept up, after " << taken
                                << " packets";
    OutputCapture quiet;
    collector->stop();
}
#endif

TEST(PacketCollector, DestroyingARunningCollectorEndsItsListenerPromptly) {
    const std::uint16_t port = testsupport::freeUdpPort();
    OutputCapture quiet;
    auto collector = startedCollector(port, 64);
    const auto begin = std::chrono::steady_clock::now();
    collector.reset();
    const double seconds = testsupport::secondsSince(begin);
    quiet.stop();
    EXPECT_LT(seconds, 1.0) << "no stop sleeps, one receive wait at most";
}

TEST(MulticastChoice, IsMadeByAddressClass) {
    struct Case {
        const char* address;
        bool multicast;
    };
    for (const Case& c : {Case{"224.0.0.10", true}, Case{"239.1.2.3", true}, Case{"224.0.0.1", true},
                          Case{"239.255.255.255", true}, Case{"10.0.224.1", false}, Case{"127.0.0.1", false},
                          Case{"223.255.255.255", false}, Case{"240.0.0.1", false}, Case{"ff02::1", false},
                          Case{"not an address", false}, Case{"", false}})
        EXPECT_EQ(UDP::isMulticastGroup(c.address), c.multicast) << c.address;
}

TEST(PacketCollector, JoinsAGroupThatHasNo224InItsText) {
    REQUIRE_ISOLATED_NETWORK();
    const std::uint16_t port = testsupport::freeUdpPort();
    std::unique_ptr<PacketCollector<TarnPacket>> collector;
    {
        OutputCapture quiet;
        collector = startedCollector(port, 64, "239.1.2.3");
    }
    sendPackets(port, radarsim::Schedule{}, 3, "239.1.2.3");
    EXPECT_TRUE(waitForQueue(*collector, 3));
}
