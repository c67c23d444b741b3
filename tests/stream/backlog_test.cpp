// The queue's bound and the making of it: a backlog is bounded by memory as well as by count,
// a queue that cannot be made leaves a module that says why, and a START that fails leaves the
// module as after STOP.
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <string>

#include "StreamFixture.hpp"
#include "TestSupport.hpp"

namespace streamtest {
namespace {

class Backlog : public StreamFixture {
protected:
    void TearDown() override {
        ::unsetenv("PULSETAP_MAX_BACKLOG_MB");
        MexFunction::makeQueue = &MexFunction::newQueue;
        StreamFixture::TearDown();
    }
};

TEST_F(Backlog, TheBudgetBoundsTheQueueAsAFullQueueWould) {
    ::setenv("PULSETAP_MAX_BACKLOG_MB", "5", 1);
    matlabhost::testing::OutputCapture capture;
    start();
    // 5 MB, the smallest bound that holds a weather CIP, holds 592 datagrams of 8192 bytes in
    // the queue's blocks: blocks of 37 datagrams (75 pages each), 17 of them when the queue is
    // full (its first block partly read, its last partly written), 5,222,400 bytes.
    EXPECT_NE(capture.err().find("[pulsetap] backlog bound: 592 datagrams (5 MB), PULSETAP_MAX_BACKLOG_MB=5\n"),
              std::string::npos)
        << capture.err();
    sendDatagrams(positionStream(592, [](std::int64_t) { return false; }));
    const std::vector<std::uint16_t> more = positionStream(2, [](std::int64_t) { return false; });
    for (int d = 0; d < 2; ++d) sender->send(more.data() + d * Samples_Per_Datagram, Datagram_Bytes);
    ASSERT_TRUE(testsupport::waitUntil([&] { return corvid::sdr::pulsetap::counters.droppedQueueFull.load() == 1; },
                                       std::chrono::seconds(10)));
    EXPECT_TRUE(testsupport::waitUntil([&] { return corvid::sdr::pulsetap::done.load(); }, std::chrono::seconds(5)));
    capture.stop();
    EXPECT_NE(capture.err().find("Error -- queue full.\n"), std::string::npos) << capture.err();
    const Counters c = counters();
    EXPECT_EQ(c["datagramsAccepted"], 592);
    EXPECT_EQ(c["queueCapacity"], 592);
    EXPECT_EQ(c["queueLevel"], 592);
}

// The stream build's largest CIP is a weather CIP: a bound too small for its 499 datagrams is
// raised to the smallest that holds them (the packet build's tests hold the other cases).
TEST_F(Backlog, ABoundTooSmallForAWeatherCipIsRaisedWithALine) {
    ::setenv("PULSETAP_MAX_BACKLOG_MB", "1", 1);
    matlabhost::testing::OutputCapture capture;
    start();
    capture.stop();
    EXPECT_NE(capture.err().find("[pulsetap] PULSETAP_MAX_BACKLOG_MB=\"1\" is raised to 5: a smaller bound cannot "
                                 "hold one GET_WX_CIP (499 datagrams)\n"),
              std::string::npos)
        << capture.err();
    EXPECT_NE(capture.err().find("[pulsetap] backlog bound: 592 datagrams (5 MB), PULSETAP_MAX_BACKLOG_MB=5 (raised "
                                 "from \"1\")\n"),
              std::string::npos)
        << capture.err();
    EXPECT_EQ(counters()["queueCapacity"], 592);
}

TEST_F(Backlog, AQueueThatCannotBeMadeAtStopLeavesAModuleThatSaysWhyAtTheNextStart) {
    start();
    MexFunction::makeQueue = [](std::size_t) -> std::unique_ptr<DatagramQueue> { throw std::bad_alloc(); };
    matlabhost::testing::OutputCapture capture;
    stop();
    capture.stop();
    EXPECT_NE(capture.err().find("[pulsetap] the datagram queue needs its memory: mapping its first block of "),
              std::string::npos)
        << capture.err();
    EXPECT_EQ(module->queue, nullptr) << "never a freed queue";
    EXPECT_EQ(counters()["queueLevel"], 0) << "DEBUG still answers";
    EXPECT_EQ(testsupport::raisedError([&] { request(GET_UAS_CIP, Uas_Cip); }).rfind("pulsetap:notStarted: ", 0), 0u)
        << "requests return nothing while stopped";

    const std::string failed = testsupport::raisedError([&] { start(); });
    EXPECT_EQ(failed.rfind("pulsetap:outOfMemory: START: the datagram queue needs its memory: mapping its first block of ", 0), 0u)
        << failed;
    EXPECT_EQ(corvid::sdr::pulsetap::consumer_thread, nullptr);

    MexFunction::makeQueue = &MexFunction::newQueue;
    start();
    sendDatagrams(positionStream(2, [](std::int64_t) { return false; }));
    EXPECT_EQ(queued(), 2u) << "usable again";
}

TEST_F(Backlog, AFailedStartClosesWhatItOpenedAndTheNextStartWorks) {
    // 192.0.2.1 (a documentation address) is no address of this host: the bind fails after
    // the socket was opened.
    command(SET_LISTENING_ADDR, {factory.createScalar("192.0.2.1"), factory.createScalar<std::int32_t>(port)});
    const std::string failed = testsupport::raisedError([&] { start(); });
    EXPECT_NE(failed.find("bind"), std::string::npos) << failed;
    EXPECT_EQ(corvid::sdr::pulsetap::consumer_thread, nullptr);
    EXPECT_EQ(module->client.descriptor(), -1) << "the socket is closed again";

    command(SET_LISTENING_ADDR, {factory.createScalar("127.0.0.1"), factory.createScalar<std::int32_t>(port)});
    EXPECT_EQ(testsupport::raisedError([&] { start(); }), "(no error)") << "not \"open: Already open\"";
    sendDatagrams(positionStream(2, [](std::int64_t) { return false; }));
    EXPECT_EQ(queued(), 2u);
}

}  // namespace
}  // namespace streamtest
