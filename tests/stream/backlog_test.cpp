// The queue's bound and the making of it: a backlog is bounded by memory as well as by count,
// a queue that cannot be made leaves a module that says why, a START that fails leaves the
// module as after STOP, and a collection halted on a full queue hands out what it queued,
// says why it ended and comes back with SKIP_TO_LIVE.
#include <chrono>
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

// A queue of a few CIPs (its capacity read from DEBUG) and the datagrams that fill it.
class Halted : public StreamFixture {
protected:
    Halted() : StreamFixture(600) {}
    void SetUp() override {
        StreamFixture::SetUp();
        module->giveUpAfter = std::chrono::minutes(2);  // a request that waited would show
    }
    // Starts and fills the queue; returns its capacity once collection halted.
    std::size_t startAndFill() {
        start();
        const auto capacity = static_cast<std::size_t>(counters()["queueCapacity"]);
        sendDatagrams(positionStream(static_cast<std::int64_t>(capacity), [](std::int64_t) { return false; }));
        matlabhost::testing::OutputCapture full;  // "Error -- queue full."
        const std::vector<std::uint16_t> more(Samples_Per_Datagram, 9);
        for (int d = 0; d < 2; ++d) EXPECT_TRUE(sender->send(more.data(), Datagram_Bytes));
        EXPECT_TRUE(testsupport::waitUntil([&] { return counters()["collecting"] == 0; }, std::chrono::seconds(10)));
        return capacity;
    }
    std::string skipToLive() {
        matlabhost::testing::OutputCapture capture;
        command(factory.createCharArray("SKIP_TO_LIVE"));
        capture.stop();
        return capture.err();
    }
    std::string where() const { return "127.0.0.1:" + std::to_string(port); }
    // Every datagram received is accepted or dropped for one reason.
    void expectEveryDatagramCounted() {
        const Counters c = counters();
        EXPECT_EQ(c["datagramsReceived"],
                  c["datagramsAccepted"] + c["droppedLength"] + c["droppedQueueFull"] + c["droppedNoMemory"]);
    }
};

// CIPs follow on from the first datagram: sample g of the stream is positionValue(g).
void expectStreamFrom(const Result& cip, std::int64_t first, std::size_t samples) {
    for (std::size_t k = 0; k < samples; ++k)
        if (cip.samples[k] != asSample(positionValue(first + static_cast<std::int64_t>(k)))) {
            ADD_FAILURE() << "sample " << k << " of the CIP is " << cip.samples[k];
            return;
        }
}

TEST_F(Halted, EveryQueuedDatagramComesOutThenRequestsSayWhyAndSkipToLiveCollectsAgain) {
    const std::size_t capacity = startAndFill();
    const std::int64_t queuedSamples = static_cast<std::int64_t>(capacity * Samples_Per_Datagram);
    ASSERT_GE(queuedSamples, 2 * static_cast<std::int64_t>(Uas_Cip));
    matlabhost::testing::OutputCapture capture;
    std::int64_t taken = 0;
    for (; taken + static_cast<std::int64_t>(Uas_Cip) <= queuedSamples; taken += Uas_Cip) {
        const Result cip = request(GET_UAS_CIP, Uas_Cip);
        ASSERT_EQ(cip.status, 1) << "at sample " << taken;
        expectStreamFrom(cip, taken, Uas_Cip);
    }
    const std::size_t rest = static_cast<std::size_t>(queuedSamples - taken);
    const auto begin = std::chrono::steady_clock::now();
    const Result last = request(GET_UAS_CIP, Uas_Cip);
    EXPECT_LT(testsupport::secondsSince(begin), 60.0) << "ended at once, not at its give-up time";
    EXPECT_EQ(last.status, 0);
    expectStreamFrom(last, taken, rest);
    EXPECT_EQ(last.samples[rest], 0) << "zeros after the last queued sample";
    const std::string refused = testsupport::raisedError([&] { request(GET_UAS_CIP, Uas_Cip); });
    capture.stop();
    const std::string cause = "the queue was full at " + std::to_string(capacity) +
                              " datagrams (PULSETAP_MAX_BACKLOG_MB sets that bound)";
    EXPECT_EQ(refused, "pulsetap:halted: GET_UAS_CIP returns nothing: collection halted because " + cause +
                           ", and every one of the datagrams queued before the halt has been handed out. "
                           "pulsetap('SKIP_TO_LIVE') collects again on " + where() +
                           "; so do STOP and START (pulsetap(0); pulsetap(1)).");
    EXPECT_NE(capture.err().find("[pulsetap] GET_UAS_CIP ended: collection halted because " + cause +
                                 ", and nothing more is queued; status 0, " + std::to_string(rest) + " of " +
                                 std::to_string(Uas_Cip) + " samples, zeros after them\n"),
              std::string::npos)
        << capture.err();
    EXPECT_TRUE(command(GET_UAS_CIP, {factory.createArray<std::int16_t>({Uas_Cip, 1})}, 0).empty())
        << "asked for nothing: the plain return";
    EXPECT_EQ(counters()["collecting"], 0);
    expectEveryDatagramCounted();

    EXPECT_EQ(skipToLive(), "[pulsetap] SKIP_TO_LIVE: dropped 0 datagrams, the queue was empty; collection had "
                            "halted because " + cause + ", and collects again on " + where() + "\n");
    EXPECT_EQ(counters()["collecting"], 1);
    sendDatagrams(positionStream(261, [](std::int64_t) { return false; }));
    const Result after = request(GET_UAS_CIP, Uas_Cip);
    EXPECT_EQ(after.status, 1) << "new datagrams arrive after the skip";
    expectStreamFrom(after, 0, Uas_Cip);
    EXPECT_EQ(counters()["datagramsAccepted"], static_cast<double>(capacity + 261)) << "the counts go on";
    expectEveryDatagramCounted();
}

// SKIP_TO_LIVE on a halted acquisition with its backlog still there: all of it goes, counted.
TEST_F(Halted, SkipToLiveDropsTheWholeBacklogOfAHaltedAcquisition) {
    const std::size_t capacity = startAndFill();
    const std::string line = skipToLive();
    EXPECT_EQ(line.rfind("[pulsetap] SKIP_TO_LIVE: dropped " + std::to_string(capacity) + " datagrams, the oldest ", 0),
              0u)
        << line;
    EXPECT_NE(line.find(", and collects again on " + where() + "\n"), std::string::npos) << line;
    const Counters c = counters();
    EXPECT_EQ(c["droppedSkipped"], static_cast<double>(capacity));
    EXPECT_EQ(c["queueLevel"], 0);
    EXPECT_EQ(c["collecting"], 1);
    sendDatagrams(positionStream(3, [](std::int64_t) { return false; }));
    EXPECT_EQ(queued(), 3u);
    expectEveryDatagramCounted();
}

}  // namespace
}  // namespace streamtest
