// The queue both builds of pulsetap hand records over with: records come out once each and
// in order across blocks, the producer's next block is ready before it needs it while the
// consumer keeps up, spares stay within the capacity's budget, and memory goes back.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <new>
#include <vector>

#include "base/ReadyBlockQueue.hpp"
#include "TestSupport.hpp"

using corvid::base::ReadyBlockQueue;

namespace {

// A record that shows a torn or stale slot: its check is derived from its number.
struct Record {
    Record() = default;
    explicit Record(std::uint64_t n) : seq(n), check(~n * 0x9E3779B97F4A7C15ull) {}
    bool intact() const { return check == ~seq * 0x9E3779B97F4A7C15ull; }
    std::uint64_t seq = 0;
    std::uint64_t check = 0;
};
using Queue = ReadyBlockQueue<Record>;
constexpr std::size_t Ready = Queue::SpareTarget;

// The producer's steps for one record: room, the record written in place, commit with
// `stamp`. False when no block could be had.
bool emplace(Queue& queue, std::uint64_t n, std::int64_t stamp = 0) {
    const Queue::Room free = queue.room(1);
    if (!free.count) return false;
    ::new (static_cast<void*>(free.first)) Record(n);
    queue.commit(1, stamp);
    return true;
}

// Takes every record queued and checks it continues the numbering from `next`.
void drainInOrder(Queue& queue, std::uint64_t& next) {
    while (Record* front = queue.peek()) {
        ASSERT_TRUE(front->intact());
        ASSERT_EQ(front->seq, next);
        ASSERT_TRUE(queue.pop());
        ++next;
    }
}

TEST(ReadyBlockQueue, RecordsComeOutOnceInOrderAcrossBlocks) {
    Queue queue(1000, 7);
    EXPECT_EQ(queue.peek(), nullptr);
    EXPECT_FALSE(queue.pop());
    std::uint64_t pushed = 0, next = 0;
    // Batches of every size around a block's: empty, partial, exact and spanning blocks.
    for (std::size_t batch : {1u, 6u, 7u, 8u, 13u, 14u, 15u, 0u, 50u, 3u}) {
        for (std::size_t k = 0; k < batch; ++k) ASSERT_TRUE(emplace(queue, pushed++));
        drainInOrder(queue, next);
        EXPECT_EQ(queue.peek(), nullptr);
    }
    EXPECT_EQ(next, pushed);
    // A peeked record stays where it is until popped.
    ASSERT_TRUE(emplace(queue, pushed));
    EXPECT_EQ(queue.peek(), queue.peek());
    EXPECT_EQ(queue.peek()->seq, pushed);
    EXPECT_TRUE(queue.pop());
    EXPECT_FALSE(queue.pop());
}

TEST(ReadyBlockQueue, TheProducerMovesOnlyToReadyBlocksWhileTheConsumerKeepsUp) {
    Queue queue(1u << 20, 64);
    ASSERT_TRUE(queue.tend());
    EXPECT_EQ(queue.sparesReady(), Ready);
    EXPECT_EQ(queue.blocksHeld(), 1 + Ready);
    // A backlog of the first block and every spare: still no block mapped by the producer.
    std::uint64_t pushed = 0, next = 0;
    for (std::size_t k = 0; k < 64 * (1 + Ready); ++k) ASSERT_TRUE(emplace(queue, pushed++));
    EXPECT_EQ(queue.fallbackBlocks(), 0u);
    EXPECT_EQ(queue.sparesReady(), 0u);
    // Draining leaves the spares ready again, one beyond the target (an emptied block is
    // kept rather than made again), and no more blocks than that.
    drainInOrder(queue, next);
    EXPECT_EQ(queue.sparesReady(), Ready + 1);
    EXPECT_EQ(queue.blocksHeld(), 2 + Ready);
    // A consumer that keeps up, with backlogs of up to two blocks: never a fallback, and
    // the same blocks go round.
    for (int round = 0; round < 200; ++round) {
        const std::size_t backlog = 1 + (round * 37) % 128;
        for (std::size_t k = 0; k < backlog; ++k) ASSERT_TRUE(emplace(queue, pushed++));
        drainInOrder(queue, next);
    }
    EXPECT_EQ(queue.fallbackBlocks(), 0u);
    EXPECT_EQ(queue.blocksHeld(), 2 + Ready);
    // A consumer that stopped asking: the current block filled, then every spare, and only
    // the record after them has the producer map a block of its own, as growth on demand
    // would. The consumer's next pop makes a spare again (one per pop).
    while (pushed % 64 != 0) ASSERT_TRUE(emplace(queue, pushed++));
    for (std::size_t k = 0; k < 64 * (Ready + 1); ++k) ASSERT_TRUE(emplace(queue, pushed++));
    EXPECT_EQ(queue.fallbackBlocks(), 0u);
    ASSERT_TRUE(emplace(queue, pushed++));
    EXPECT_EQ(queue.fallbackBlocks(), 1u);
    ASSERT_TRUE(queue.pop());
    ++next;
    EXPECT_EQ(queue.sparesReady(), 1u);
    drainInOrder(queue, next);
    EXPECT_EQ(next, pushed);
    // Blocks beyond the spares went back to the system while draining.
    EXPECT_EQ(queue.blocksHeld(), 2 + Ready);
}

TEST(ReadyBlockQueue, SparesStayWithinTheBudgetOfTheCapacity) {
    struct Case {
        std::size_t capacity, askedRecords, blockRecords, sparesMade;
    };
    // A capacity of fewer than 16 asked blocks gets blocks of a sixteenth of it; a full queue
    // spans ceil(capacity / block) + 1 blocks, and no more are ever mapped, spares included.
    for (const Case c : {Case{1, 64, 1, 1}, Case{2, 64, 1, Ready}, Case{64, 64, 4, Ready}, Case{65, 64, 5, Ready},
                         Case{10, 4, 1, Ready}, Case{1000, 64, 63, Ready}, Case{1280, 64, 64, Ready}}) {
        Queue queue(c.capacity, c.askedRecords);
        EXPECT_EQ(queue.tend(), c.sparesMade == Ready) << c.capacity;
        EXPECT_EQ(queue.sparesReady(), c.sparesMade) << c.capacity;
        EXPECT_EQ(queue.blockRecords(), c.blockRecords) << c.capacity;
        // A full queue, its records kept to the capacity as the callers do, with a consumer
        // that works through it in steps: the budget holds, fallbacks of the producer included.
        std::uint64_t pushed = 0, next = 0;
        std::size_t mostBlocks = queue.blocksHeld();
        for (int round = 0; round < 20; ++round) {
            while (pushed - next < c.capacity) ASSERT_TRUE(emplace(queue, pushed++));
            mostBlocks = std::max(mostBlocks, queue.blocksHeld());
            for (std::size_t k = 0; k < (c.capacity + 2) / 3; ++k) {
                ASSERT_EQ(queue.peek()->seq, next);
                ASSERT_TRUE(queue.pop());
                ++next;
                mostBlocks = std::max(mostBlocks, queue.blocksHeld());
            }
        }
        const std::size_t budget = (c.capacity + c.blockRecords - 1) / c.blockRecords + 1;
        EXPECT_LE(mostBlocks, budget) << c.capacity;
        EXPECT_LE(mostBlocks * queue.blockBytes(), Queue::bytesAtMost(c.capacity, c.askedRecords)) << c.capacity;
        if (budget <= 1 + Ready) {
            EXPECT_EQ(queue.fallbackBlocks(), 0u) << c.capacity;
        }
    }
}

#if !defined(SANITIZER_BUILD)  // a sanitizer keeps its own shadow pages resident
std::size_t residentKiB() { return testsupport::procStatusKiB("VmRSS"); }

TEST(ReadyBlockQueue, ReadyBlocksAreResidentBeforeUseAndGoBackWithTheQueue) {
    const std::size_t before = residentKiB();
    auto* queue = new Queue(1u << 24, (16u << 20) / sizeof(Record));  // 16 MiB blocks
    ASSERT_TRUE(queue->tend());
    const std::size_t blockKiB = queue->blockBytes() / 1024;
    const std::size_t ready = residentKiB() - before;
    delete queue;
    const std::size_t after = residentKiB();
    EXPECT_GE(ready, (1 + Ready) * blockKiB * 95 / 100) << "the first block and the spares are touched";
    EXPECT_LT(after, before + blockKiB / 4) << "every block is unmapped";
}
#endif

// Each record's stamp comes out with it, across blocks and through recycled ones, without
// touching the record's bytes; dropOldest removes exactly the count asked for (fewer when
// fewer are queued), after which the next oldest stamp is the one after them.
TEST(ReadyBlockQueue, StampsTravelWithTheirRecordsAndDropOldestTakesTheCount) {
    Queue queue(1000, 7);
    std::int64_t stamp = -1;
    EXPECT_FALSE(queue.oldestStamp(stamp));
    EXPECT_EQ(stamp, -1) << "untouched when nothing is queued";
    std::uint64_t pushed = 0, next = 0;
    for (int round = 0; round < 3; ++round) {  // later rounds run through recycled blocks
        for (int k = 0; k < 30; ++k, ++pushed)
            ASSERT_TRUE(emplace(queue, pushed, static_cast<std::int64_t>(1000 + pushed)));
        for (int k = 0; k < 9; ++k, ++next) {  // across the first block's end
            ASSERT_TRUE(queue.oldestStamp(stamp));
            EXPECT_EQ(stamp, static_cast<std::int64_t>(1000 + next));
            ASSERT_TRUE(queue.peek()->intact());
            ASSERT_EQ(queue.peek()->seq, next);
            ASSERT_TRUE(queue.pop());
        }
        EXPECT_EQ(queue.dropOldest(10), 10u);
        next += 10;
        ASSERT_TRUE(queue.oldestStamp(stamp));
        EXPECT_EQ(stamp, static_cast<std::int64_t>(1000 + next));
        EXPECT_EQ(queue.dropOldest(100), 11u) << "only what is queued";
        next += 11;
        EXPECT_FALSE(queue.oldestStamp(stamp));
        EXPECT_EQ(queue.dropOldest(5), 0u);
    }
    ASSERT_TRUE(emplace(queue, pushed));
    ASSERT_TRUE(queue.oldestStamp(stamp));
    EXPECT_EQ(stamp, 0) << "a stamp of 0 is a stamp like any other";
}

}  // namespace
