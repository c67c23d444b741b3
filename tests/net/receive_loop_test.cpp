// The receive loop every worker runs, driven by a scripted client: what lands in the slots,
// what is published and counted, what the sink is told, and how the loop ends.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include <boost/system/system_error.hpp>

#include "base/CountedQueue.hpp"
#include "base/Messages.hpp"
#include "matlabhost/testing/ModuleHarness.hpp"
#include "net/QueueSink.hpp"
#include "net/ReceiveLoop.hpp"

namespace {

constexpr std::size_t Record = 16;
struct Slot {
    unsigned char bytes[Record];
};

// One step of the socket: datagrams there at once (their lengths; byte 0 of each is its
// number), a receive error, or a quiet wait.
struct Step {
    enum Kind { datagrams, error, quiet } kind;
    std::vector<std::size_t> lengths;
};

class ScriptedClient {
public:
    explicit ScriptedClient(std::vector<Step> script) : script_(script.begin(), script.end()) {}

    unsigned receiveWaiting(::mmsghdr* messages, unsigned count) {
        if (script_.empty() || script_.front().kind == Step::quiet) return 0;
        if (script_.front().kind == Step::error) {
            script_.pop_front();
            throw boost::system::system_error(boost::system::errc::make_error_code(boost::system::errc::io_error),
                                              "receive_from");
        }
        std::vector<std::size_t>& lengths = script_.front().lengths;
        unsigned got = 0;
        for (; got < count && !lengths.empty(); ++got) {
            const std::size_t length = lengths.front();
            lengths.erase(lengths.begin());
            std::vector<unsigned char> datagram(length, static_cast<unsigned char>(0xA0 + got));
            ++sent_;
            if (length) {  // an empty vector's data() may be null, which memcpy must not get
                datagram[0] = static_cast<unsigned char>(sent_ - 1);
                const ::iovec& into = messages[got].msg_hdr.msg_iov[0];
                std::memcpy(into.iov_base, datagram.data(), std::min(length, into.iov_len));
            }
            messages[got].msg_len = static_cast<unsigned>(length);
        }
        if (lengths.empty()) script_.pop_front();
        ++receives_;
        return got;
    }
    bool waitForDatagram() {
        ++waits_;
        if (!script_.empty() && script_.front().kind == Step::quiet) {
            script_.pop_front();
            return false;
        }
        return !script_.empty();
    }
    unsigned char* scratch() { return scratch_; }
    static constexpr std::size_t scratchBytes() { return sizeof scratch_; }
    void close() { closed_ = true; }

    int receives_ = 0, waits_ = 0;
    bool closed_ = false;

private:
    std::deque<Step> script_;
    unsigned sent_ = 0;  // numbers every datagram sent, good or not
    unsigned char scratch_[64] = {};
};

// Blocks mapped as the modules map them, but for the next `failing` mappings, which the
// system refuses (as when memory runs out).
struct ScriptedMapping {
    static int failing;
    static void* map(std::size_t bytes) {
        if (failing > 0) {
            --failing;
            return nullptr;
        }
        return corvid::base::AnonymousMapping::map(bytes);
    }
    static void unmap(void* mapping, std::size_t bytes) { corvid::base::AnonymousMapping::unmap(mapping, bytes); }
};
int ScriptedMapping::failing = 0;

using Queue = corvid::base::CountedQueue<Slot, ScriptedMapping>;
const corvid::base::Messages loud(false);

// A sink of a queue of 16-byte records, as the builds of pulsetap use, noting each call.
class NotingSink : public UDP::QueueSink<Slot, Queue> {
public:
    NotingSink(Queue& queue, UDP::ReceiveCounters& counters) : QueueSink(queue, counters, loud, "[loop] ", "records") {}
    bool goodLength(std::size_t length) const { return length == Record; }
    void accepted(unsigned char* slot, std::size_t) { acceptedNumbers += std::to_string(slot[0]) + " "; }
    void publish(std::size_t count, std::int64_t arrived) {
        batches += std::to_string(count) + " ";
        QueueSink::publish(count, arrived);
    }
    void wrongLength(std::size_t length, bool due, std::uint64_t) { wrong += std::to_string(length) + (due ? "! " : " "); }
    bool full(const unsigned char* datagram, std::size_t length) {
        fullSeen += std::to_string(datagram[0]) + ":" + std::to_string(length) + " ";
        return false;
    }
    void noMemory(const unsigned char* datagram, std::size_t length) {
        noMemorySeen += std::to_string(datagram[0]) + ":" + std::to_string(length) + " ";
    }
    bool quiet() { return ++quietSpells < 2; }  // the second quiet spell ends the loop
    void failed(const char* why) { failure = why ? why : "?"; }
    void leaving() { left = true; }
    void closed(const char* why) { closeFailure = why ? why : ""; }

    std::string acceptedNumbers, batches, wrong, fullSeen, noMemorySeen, failure, closeFailure = "not closed";
    int quietSpells = 0;
    bool left = false;
};

struct Row {
    const char* what;
    std::size_t capacity;
    std::vector<Step> script;
    // Expected: numbers of the datagrams in the queue, in order; batches published; wrong
    // lengths (! when the line was due); the datagram the full queue met; the failure.
    std::string queued, batches, wrong, full, failure;
    std::uint64_t received, accepted, droppedLength, droppedFull;
    // Mappings of a block that fail, from the producer's first new block on; the datagrams
    // dropped for want of memory, and how many.
    int failedMappings = 0;
    std::string noMemory = "";
    std::uint64_t droppedNoMemory = 0;
};

const Step quiet{Step::quiet, {}};

TEST(ReceiveLoop, EachDatagramLandsInItsSlotOrIsDroppedAndCountedThere) {
    std::string forty;
    for (int n = 0; n < 40; ++n) forty += std::to_string(n) + " ";
    // Capacities of 1000 give blocks of 63 records; small ones blocks of one.
    const std::vector<Row> rows = {
        {"good ones in one batch", 1000, {{Step::datagrams, {16, 16, 16}}, quiet, quiet}, "0 1 2 ", "3 ", "", "", "",
         3, 3, 0, 0},
        {"empty, short and long ones among good ones", 1000,
         {{Step::datagrams, {16, 0, 15, 16, 17, 16}}, quiet, quiet}, "0 3 5 ", "3 ", "0 15! 17 ", "", "", 6, 3, 3, 0},
        {"40 there at once: 32 in one receive, the rest in the next", 1000,
         {{Step::datagrams, std::vector<std::size_t>(40, 16)}, quiet, quiet}, forty, "32 8 ", "", "", "", 40, 40, 0, 0},
        {"a batch that straddles a full queue", 5, {{Step::datagrams, {16, 16, 16, 16, 16, 16, 16}}, quiet, quiet},
         "0 1 2 3 4 ", "1 1 1 1 1 ", "", "5:16 ", "", 6, 5, 0, 1},
        {"a wrong length where the full queue has no room is only dropped", 2,
         {{Step::datagrams, {16, 16, 3}}, {Step::datagrams, {16}}, quiet, quiet}, "0 1 ", "1 1 ", "3! ", "3:16 ", "", 4,
         2, 1, 1},
        {"a receive error after a batch", 1000, {{Step::datagrams, {16, 16}}, {Step::error, {}}, {Step::datagrams, {16}}},
         "0 1 ", "2 ", "", "", "receive_from: Input/output error", 2, 2, 0, 0},
        // A capacity of 60 gives blocks of 4: the fifth datagram needs the second block.
        {"no block to be had: dropped and counted until one can be, the full queue untouched", 60,
         {{Step::datagrams, {16, 16, 16, 16, 16, 3, 16}}, {Step::datagrams, {16, 16}}, quiet, quiet}, "0 1 2 3 7 8 ",
         "4 2 ", "3! ", "", "", 9, 6, 1, 0, 3, "4:16 6:16 ", 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Queue queue(row.capacity, 64);
        UDP::ReceiveCounters counters;
        NotingSink sink(queue, counters);
        ScriptedClient client(row.script);
        std::atomic<bool> stop{false};
        ScriptedMapping::failing = row.failedMappings;
        matlabhost::testing::OutputCapture capture;
        UDP::receiveUntilStopped(client, sink, counters, stop);
        capture.stop();

        std::string queued;
        while (Slot* slot = queue.front()) {
            queued += std::to_string(slot->bytes[0]) + " ";
            queue.pop();
        }
        EXPECT_EQ(queued, row.queued);
        EXPECT_EQ(sink.acceptedNumbers, row.queued) << "each good one handed over once, in order";
        EXPECT_EQ(sink.batches, row.batches);
        EXPECT_EQ(sink.wrong, row.wrong);
        EXPECT_EQ(sink.fullSeen, row.full);
        EXPECT_EQ(sink.failure, row.failure);
        EXPECT_EQ(counters.datagramsReceived.load(), row.received);
        EXPECT_EQ(counters.datagramsAccepted.load(), row.accepted);
        EXPECT_EQ(counters.droppedLength.load(), row.droppedLength);
        EXPECT_EQ(counters.droppedQueueFull.load(), row.droppedFull);
        EXPECT_EQ(sink.noMemorySeen, row.noMemory);
        EXPECT_EQ(counters.droppedNoMemory.load(), row.droppedNoMemory);
        EXPECT_EQ(counters.datagramsReceived.load(), counters.datagramsAccepted.load() + counters.droppedLength.load() +
                                                         counters.droppedQueueFull.load() +
                                                         counters.droppedNoMemory.load())
            << "every datagram received is accepted or dropped for one reason";
        // Three failed mappings in a row within a second: one line for the spell, one at its end.
        const std::string noMemoryLines =
            row.failedMappings == 0
                ? ""
                : "[loop] no memory for the next queue block (" + std::to_string(queue.blocks().blockBytes()) +
                      " bytes asked): records are dropped (droppedNoMemory) until one can be had\n"
                      "[loop] a queue block could be had again: " +
                      std::to_string(row.droppedNoMemory) + " records dropped for want of memory since START\n";
        EXPECT_EQ(capture.err(), noMemoryLines);
        EXPECT_FALSE(queue.producerHasEnded()) << "only the sink's own halt tells the queue";
        EXPECT_TRUE(sink.left);
        EXPECT_TRUE(client.closed_);
        EXPECT_EQ(sink.closeFailure, "");
        EXPECT_EQ(counters.kernelDropsAtClose.load(), 0) << "no socket known: none kept, never -1 after the close";
        EXPECT_NE(counters.lastDatagramNanos.load(), 0);
    }
}

// Batches straddle the queue's blocks (4 records): room ends with the block, and the next
// pass goes on in the next one, so the batch is split but nothing waits between the parts.
TEST(ReceiveLoop, ABatchAcrossBlocksIsReceivedWithoutAWaitBetween) {
    Queue queue(100, 4);
    UDP::ReceiveCounters counters;
    NotingSink sink(queue, counters);
    ScriptedClient client({{Step::datagrams, {16, 16, 16, 16, 16, 16, 16, 16, 16, 16}}, quiet, quiet});
    std::atomic<bool> stop{false};
    UDP::receiveUntilStopped(client, sink, counters, stop);
    EXPECT_EQ(sink.batches, "4 4 2 ");
    EXPECT_EQ(sink.acceptedNumbers, "0 1 2 3 4 5 6 7 8 9 ");
    EXPECT_EQ(client.waits_, 2) << "only the two quiet spells waited";
    EXPECT_EQ(queue.highWater(), 10u);
}

TEST(ReceiveLoop, ARaisedStopEndsTheLoopBeforeAnyReceive) {
    Queue queue(100, 4);
    UDP::ReceiveCounters counters;
    NotingSink sink(queue, counters);
    ScriptedClient client({{Step::datagrams, {16}}});
    std::atomic<bool> stop{true};
    UDP::receiveUntilStopped(client, sink, counters, stop);
    EXPECT_EQ(client.receives_, 0);
    EXPECT_TRUE(client.closed_);
    EXPECT_EQ(counters.datagramsReceived.load(), 0u);
}

}  // namespace
