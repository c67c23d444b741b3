// The counted queue both builds of pulsetap hand records over with: batches published in
// place come out once each and in order, the count and the high-water mark are exact, a
// request's wait ends on data, on its deadline and on the host's interrupt, and while the
// tending thread runs the producer finds its next blocks ready with nobody popping.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <thread>

#include "base/CountedQueue.hpp"
#include "base/QuietDeadline.hpp"
#include "matlabhost/Interrupt.hpp"

using corvid::base::CountedQueue;
using corvid::base::QuietDeadline;
using corvid::base::TakeOutcome;

namespace {

// A record that shows a torn or stale slot: its check is derived from its number.
struct Record {
    std::uint64_t seq;
    std::uint64_t check;
    void write(std::uint64_t n) {
        seq = n;
        check = ~n * 0x9E3779B97F4A7C15ull;
    }
    bool intact() const { return check == ~seq * 0x9E3779B97F4A7C15ull; }
};
using Queue = CountedQueue<Record>;

// Writes up to `wanted` records in place from number `next` and publishes them; returns
// how many (0: full).
std::size_t publishBatch(Queue& queue, std::uint64_t& next, std::size_t wanted) {
    const Queue::Room room = queue.room(wanted);
    for (std::size_t k = 0; k < room.count; ++k) room.first[k].write(next + k);
    queue.publish(room.count, static_cast<std::int64_t>(next));
    next += room.count;
    return room.count;
}

TEST(CountedQueue, BatchesStopAtTheCapacityAndCountExactly) {
    Queue queue(20, 8);  // blocks of 2 records: a batch never spans a block
    std::uint64_t pushed = 0;
    EXPECT_EQ(publishBatch(queue, pushed, 32), 2u) << "the rest of the block";
    while (publishBatch(queue, pushed, 32) != 0) {
    }
    EXPECT_EQ(queue.size(), 20u);
    EXPECT_EQ(queue.highWater(), 20u);
    const Queue::Room none = queue.room(32);
    EXPECT_EQ(none.count, 0u);
    EXPECT_TRUE(none.full);
    std::int64_t stamp = -1;
    ASSERT_TRUE(queue.oldestStamp(stamp));
    EXPECT_EQ(stamp, 0);
    for (std::uint64_t n = 0; n < 5; ++n) {
        ASSERT_NE(queue.front(), nullptr);
        EXPECT_EQ(queue.front()->seq, n);
        queue.pop();
    }
    EXPECT_EQ(queue.size(), 15u);
    EXPECT_EQ(publishBatch(queue, pushed, 3), 2u) << "room up to the end of the next block";
    EXPECT_EQ(publishBatch(queue, pushed, 32), 2u);
    EXPECT_EQ(publishBatch(queue, pushed, 32), 1u) << "room up to the capacity";
    EXPECT_EQ(queue.dropBacklog(), 20u);
    EXPECT_EQ(queue.front(), nullptr);
    EXPECT_EQ(queue.highWater(), 20u) << "the mark stays";
}

TEST(CountedQueue, TheTakeSaysWhetherItGotARecordGaveUpOrWasInterrupted) {
    Queue queue(100, 16);
    QuietDeadline none(std::chrono::milliseconds(0));
    const auto empty = queue.frontWithin(none);
    EXPECT_EQ(empty.outcome, TakeOutcome::gaveUp) << "a zero limit gives up at once";
    EXPECT_EQ(empty.record, nullptr);

    QuietDeadline deadline(std::chrono::seconds(5));
    std::uint64_t pushed = 0;
    std::thread later([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        publishBatch(queue, pushed, 3);
    });
    EXPECT_EQ(queue.await(3, deadline), TakeOutcome::record) << "all three of one batch, with one wake";
    later.join();
    EXPECT_LT(deadline.quietFor(), std::chrono::seconds(1));
    const auto first = queue.frontWithin(deadline);
    ASSERT_TRUE(first);
    EXPECT_EQ(first.record->seq, 0u);
    EXPECT_EQ(deadline.recordsTaken(), 2u) << "each take that got its records counts once";

    matlabhost::setInterruptQuery([]() noexcept { return true; });
    QuietDeadline interrupted(std::chrono::seconds(5));
    const auto cut = queue.frontWithin(interrupted);
    matlabhost::setInterruptQuery(nullptr);
    EXPECT_EQ(cut.outcome, TakeOutcome::interrupted) << "nothing leaves the queue after an interrupt";
    EXPECT_EQ(cut.record, nullptr);
    EXPECT_EQ(queue.size(), 3u);
}

// A producer that stops by itself (a halt): a take parked for more than is queued wakes at
// once, what was queued before still comes out, and nothing waits after it until a new
// producer takes over.
TEST(CountedQueue, AnEndedProducerWakesTheTakeAndWhatItQueuedStillComesOut) {
    using corvid::base::TakeOutcome;
    Queue queue(100, 16);
    std::uint64_t pushed = 0;
    std::thread producer([&] {
        publishBatch(queue, pushed, 2);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));  // the take parks meanwhile
        queue.producerEnded();
    });
    QuietDeadline deadline(std::chrono::minutes(2));
    EXPECT_EQ(queue.await(3, deadline), TakeOutcome::halted) << "woken by the end, long before its deadline";
    producer.join();
    EXPECT_FALSE(deadline.expired());
    EXPECT_TRUE(queue.producerHasEnded());
    for (std::uint64_t n = 0; n < 2; ++n) {
        const auto take = queue.frontWithin(deadline);
        ASSERT_EQ(take.outcome, TakeOutcome::record) << "what was queued before the end";
        EXPECT_EQ(take.record->seq, n);
        queue.pop();
    }
    EXPECT_EQ(queue.frontWithin(deadline).outcome, TakeOutcome::halted);
    EXPECT_FALSE(deadline.expired()) << "an empty queue with its producer gone answers at once";

    queue.producerResumed();
    EXPECT_FALSE(queue.producerHasEnded());
    publishBatch(queue, pushed, 1);
    const auto next = queue.frontWithin(deadline);
    ASSERT_EQ(next.outcome, TakeOutcome::record) << "the new producer's records";
    EXPECT_EQ(next.record->seq, 2u);
}

// Two threads at full speed through small blocks, the producer publishing batches of every
// size in place, with the tending thread making blocks and a consumer that alternates between
// slow and fast phases and waits on the arrival signal: every record once, in order, intact,
// with its batch's stamp.
TEST(CountedQueue, TwoThreadsHandOverMillionsOfRecordsOnceInOrder) {
#if defined(SANITIZER_BUILD)
    constexpr std::uint64_t Records = 1500000;
#else
    constexpr std::uint64_t Records = 6000000;
#endif
    Queue queue(5000, 256);
    queue.startTending();
    std::atomic<std::uint64_t> fullSeen{0};
    std::thread producer([&] {
        std::uint64_t pushed = 0;
        for (std::size_t batch = 1; pushed < Records; batch = batch % 37 + 1) {
            const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(batch, Records - pushed));
            if (publishBatch(queue, pushed, wanted) == 0) {  // the builds stop here; the test waits its turn
                fullSeen.fetch_add(1, std::memory_order_relaxed);
                std::this_thread::yield();
            }
        }
    });
    std::uint64_t next = 0, faults = 0;
    std::size_t taken = 0;
    QuietDeadline deadline(std::chrono::seconds(10));
    while (next < Records) {
        Record* front = queue.frontWithin(deadline).record;
        if (!front) break;
        std::int64_t stamp = -1;
        if (!front->intact() || front->seq != next || !queue.oldestStamp(stamp) ||
            static_cast<std::uint64_t>(stamp) > front->seq || front->seq - static_cast<std::uint64_t>(stamp) >= 37) {
            ++faults;
            next = front->seq;
        }
        queue.pop();
        ++next;
        if ((++taken / 200000) % 2 == 1 && taken % 64 == 0) std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
    producer.join();
    queue.stopTending();
    EXPECT_EQ(faults, 0u);
    EXPECT_EQ(next, Records);
    EXPECT_EQ(queue.front(), nullptr);
    EXPECT_EQ(queue.size(), 0u);
    std::printf("records %llu, times full %llu, producer's own blocks %llu, blocks held %zu\n",
                static_cast<unsigned long long>(Records), static_cast<unsigned long long>(fullSeen.load()),
                static_cast<unsigned long long>(queue.blocks().fallbackBlocks()), queue.blocks().blocksHeld());
}

// Nobody pops: the tending thread alone makes the producer's next blocks ready again after
// each block the producer fills, until the backlog reaches the capacity, so the producer never
// maps one itself. (How soon it does so depends on the machine: each wait is bounded, not timed.)
TEST(CountedQueue, TheTendingThreadKeepsBlocksReadyWhileNobodyPops) {
    constexpr std::size_t Capacity = 64 * 40;
    Queue queue(Capacity, 64);
    queue.startTending();
    const std::uint64_t budgetBytes = Queue::Blocks::bytesAtMost(Capacity, 64);
    auto sparesMadeReady = [&] {
        const Queue::Blocks& blocks = queue.blocks();
        return blocks.sparesReady() >= Queue::Blocks::SpareTarget ||
               blocks.blocksHeld() * blocks.blockBytes() >= budgetBytes;
    };
    std::uint64_t pushed = 0;
    while (pushed < queue.capacity()) {
        for (int k = 0; k < 64; k += 16) publishBatch(queue, pushed, 16);  // a block's worth
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!sparesMadeReady() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(sparesMadeReady()) << "no spare made ready within 10 s, at " << pushed << " records";
    }
    EXPECT_EQ(queue.size(), queue.capacity());
    EXPECT_EQ(queue.blocks().fallbackBlocks(), 0u);
    queue.stopTending();
    EXPECT_LE(queue.blocks().blocksHeld() * queue.blocks().blockBytes(), budgetBytes);
}

}  // namespace
