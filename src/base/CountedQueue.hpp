// corvid::base::CountedQueue<T>: the queue between a receive thread and MATLAB's thread in
// both builds of pulsetap: the chain of ready blocks (src/base/ReadyBlockQueue.hpp), its
// exact count of records, the capacity in force, the high-water mark, the arrival signal a
// waiting request sleeps on (src/base/ArrivalSignal.hpp), the take with a deadline, and
// the thread that keeps the producer's next blocks ready while acquisition runs.
//
// Design: one producer (the receive thread: room, publish, producerEnded), one consumer (MATLAB's thread:
// everything else), and, between startTending and stopTending, one tending thread of the
// queue's own that makes blocks ready, with a crew of helpers that write a new block's
// pages beside it (src/base/PageTouchCrew.hpp), so that a backlog growing while no request
// runs costs the producer neither a mapping nor a page fault.
//  - queued_: records published and not yet popped. The producer adds a whole batch after
//    committing it to the blocks, the consumer takes one off after each pop; both
//    sequentially consistent. It is never below the true count, so the producer's room
//    never lets more than the capacity wait; the consumer reads it before it touches a
//    slot, so every slot it reads was committed (and released) before.
//  - highWater_: producer writes (relaxed), anyone reads.
//  - arrivals_: posted once per published batch, after the count, and once when the
//    producer ends.
//  - ended_: raised by the producer when it stops collecting by itself (a full queue, a
//    failed receive), after its last publish; lowered by the consumer before a new producer
//    takes over. A take that finds fewer records than it needs with the producer gone
//    returns at once: nothing more will come.
// Nothing here prints; no operation but await, startTending and stopTending waits for
// another thread, and those are bounded (the crew's wait: its helpers' last chunk of pages).
#pragma once

#include <sched.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>

#include <readerwriterqueue/atomicops.h>

#include "base/ArrivalSignal.hpp"
#include "base/HostInterrupt.hpp"
#include "base/PageTouchCrew.hpp"
#include "base/QuietDeadline.hpp"
#include "base/ReadyBlockQueue.hpp"
#include "base/TakeOutcome.hpp"

namespace corvid {
namespace base {

template <typename T, typename Mapping = AnonymousMapping>
class CountedQueue {
public:
    using Blocks = ReadyBlockQueue<T, Mapping>;

    // Between its passes the tending thread sleeps this long at most: it is woken at once
    // when the producer takes a spare, and otherwise only reclaims emptied blocks.
    static constexpr std::chrono::milliseconds TendingPause{50};

    // At most `capacity` records wait at once; blocks of `blockRecords` (fewer for a small
    // capacity, see ReadyBlockQueue). Maps and touches the first block: std::bad_alloc
    // when it cannot.
    CountedQueue(std::size_t capacity, std::size_t blockRecords) : blocks_(capacity, blockRecords), capacity_(capacity) {}

    // With the producer gone. Stops the tending thread, then unmaps every block.
    ~CountedQueue() { stopTending(); }

    CountedQueue(const CountedQueue&) = delete;
    CountedQueue& operator=(const CountedQueue&) = delete;

    // Free slots at the back, to be written in place and then published.
    struct Room {
        T* first = nullptr;
        std::size_t count = 0;
        bool full = false;  // count 0 because `capacity` records wait (else: no block could be had)
    };

    // Producer. Contiguous free slots for up to `wanted` records (at least one), fewer when
    // the capacity or the current block leaves fewer. Never waits.
    Room room(std::size_t wanted) {
        const std::size_t level = queued_.load();
        if (level >= capacity_) return Room{nullptr, 0, true};
        const std::size_t allowed = capacity_ - level;
        const typename Blocks::Room free = blocks_.room(wanted < allowed ? wanted : allowed);
        const std::size_t taken = blocks_.sparesTaken();
        if (taken != sparesSeen_) {
            sparesSeen_ = taken;
            tendingWake_.signal();  // a spare went: make the next one now
        }
        return Room{free.first, free.count, false};
    }

    // Producer, as its last act before it stops collecting by itself: a take that waits for
    // more than is queued returns at once from now on.
    void producerEnded() {
        ended_.store(true);
        arrivals_.recordQueued();  // wakes a parked request
    }

    // Consumer, before a new producer starts on this queue.
    void producerResumed() { ended_.store(false); }

    // Anyone. True from producerEnded to producerResumed.
    bool producerHasEnded() const { return ended_.load(); }

    // Producer. The first `count` slots of the last room are queued, stamped `stamp`, with
    // one count update and one wake of a waiting request.
    void publish(std::size_t count, std::int64_t stamp) {
        if (count == 0) return;
        blocks_.commit(count, stamp);
        const std::size_t level = queued_.fetch_add(count) + count;
        if (level > highWater_.load(std::memory_order_relaxed)) highWater_.store(level, std::memory_order_relaxed);
        arrivals_.recordQueued();  // after the count: a parked request finds the batch
    }

    // Consumer. The oldest record, null when none waits; valid until the next pop.
    T* front() { return queued_.load() ? blocks_.peek() : nullptr; }

    // Consumer, with a record there. Removes the oldest one.
    void pop() {
        if (blocks_.pop()) queued_.fetch_sub(1);
    }

    // Consumer. `record` once at least `records` wait (the deadline counts it a take);
    // `gaveUp` once the quiet time of `deadline` reaches its limit; `interrupted` once the
    // host has an interrupt pending, even with records there (nothing more leaves the queue
    // after the interrupt); `halted` at once when fewer wait with the producer ended (what
    // it queued before comes out first). Waits without holding the core beyond a short
    // spin, at most the deadline's remaining quiet time; an interrupt is seen within one
    // InterruptSlice.
    TakeOutcome await(std::size_t records, QuietDeadline& deadline) {
        for (;;) {
            if (hostInterruptPending()) return TakeOutcome::interrupted;
            // Read before the count: every record published before the end is counted then.
            const bool ended = ended_.load();
            if (queued_.load() >= records) {
                deadline.recordTaken();
                return TakeOutcome::record;
            }
            if (ended) return TakeOutcome::halted;
            if (deadline.expired()) return TakeOutcome::gaveUp;
            arrivals_.waitFor([&] { return queued_.load() >= records || ended_.load(); }, deadline.remaining());
        }
    }

    // Consumer. The oldest record, waiting for one as await does.
    Take<T> frontWithin(QuietDeadline& deadline) {
        const TakeOutcome outcome = await(1, deadline);
        return Take<T>{outcome, outcome == TakeOutcome::record ? front() : nullptr};
    }

    // Consumer. Removes every record queued when it was called (those published meanwhile
    // stay); returns how many.
    std::size_t dropBacklog() {
        const std::size_t dropped = blocks_.dropOldest(queued_.load());
        queued_.fetch_sub(dropped);
        return dropped;
    }

    // Consumer, with no producer left. Removes every record.
    std::size_t dropAll() {
        const std::size_t dropped = blocks_.dropAll();
        queued_.fetch_sub(dropped);
        return dropped;
    }

    // Consumer. The stamp of the oldest record; false when none waits.
    bool oldestStamp(std::int64_t& stamp) { return queued_.load() && blocks_.oldestStamp(stamp); }

    // Consumer, before the producer starts: the producer's next blocks made ready now (false:
    // fewer, as memory allowed; the producer then maps its own). Then a tending thread keeps
    // them ready until stopTending, with a crew of helpers as the cores allow;
    // std::system_error when no tending thread can be started (the consumer's pops then tend,
    // as without one). While a tending thread runs, only says whether the spares are ready.
    bool startTending() {
        if (tending_.joinable()) return blocks_.sparesReady() >= Blocks::SpareTarget;
        if (!crew_) crew_.reset(new PageTouchCrew(tendingHelpers()));
        const bool ready = tendWithCrew();
        stopRequested_.store(false);
        blocks_.consumerTends(false);
        try {
            tending_ = std::thread([this] { tendUntilStopped(); });
        } catch (...) {
            blocks_.consumerTends(true);
            crew_.reset();
            throw;
        }
        return ready;
    }

    // Consumer. Ends the tending thread (within one of its passes) and joins it, then its
    // crew; the consumer's pops tend from then on. Does nothing when none runs.
    void stopTending() {
        if (!tending_.joinable()) return;
        stopRequested_.store(true);
        tendingWake_.signal();
        tending_.join();
        crew_.reset();
        blocks_.consumerTends(true);
    }

    // Consumer. Threads tending runs now: the tending thread and its crew's helpers.
    std::size_t tendingThreads() const { return tending_.joinable() ? 1 + crew_->helpers() : 0; }

    // Anyone.
    std::size_t size() const { return queued_.load(); }
    std::size_t capacity() const { return capacity_; }
    std::uint64_t highWater() const { return highWater_.load(std::memory_order_relaxed); }
    // Anyone. Bytes of the blocks made ready for the producer and not yet taken by it.
    std::uint64_t readyBytes() const {
        return static_cast<std::uint64_t>(blocks_.sparesReady()) * blocks_.blockBytes();
    }
    const Blocks& blocks() const { return blocks_; }
    Blocks& blocks() { return blocks_; }

private:
    // The tending thread: a pass whenever the producer took a spare, else every TendingPause.
    // Threads that help the tending thread write a new block's pages: one for every four
    // cores this process may run on, at most three (none with fewer than four, where they
    // would take the cores the listener and MATLAB need). Measured here (15
    // cores: three helpers), a backlog growing at 100,000 packets/s: with none the listener
    // had to map a block itself in one run of three (12 packets lost); with one or more, never.
    static unsigned tendingHelpers() {
        cpu_set_t cores;
        const int count = ::sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores) : 1;
        const int helpers = count / 4;
        return static_cast<unsigned>(helpers < 3 ? helpers : 3);
    }
    bool tendWithCrew() {
        return blocks_.tend(Blocks::SpareTarget, [this](void* mapping, std::size_t bytes) { crew_->touch(mapping, bytes); });
    }
    void tendUntilStopped() noexcept {
        constexpr auto pauseMicros = std::chrono::duration_cast<std::chrono::microseconds>(TendingPause).count();
        while (!stopRequested_.load()) {
            (void)tendWithCrew();
            (void)tendingWake_.wait(pauseMicros);
        }
    }

    Blocks blocks_;
    const std::size_t capacity_;
    std::atomic<std::size_t> queued_{0};
    std::atomic<std::uint64_t> highWater_{0};
    std::atomic<bool> ended_{false};
    ArrivalSignal arrivals_;
    std::size_t sparesSeen_ = 0;  // producer: spares taken when it last woke the tender
    moodycamel::spsc_sema::LightweightSemaphore tendingWake_;
    std::atomic<bool> stopRequested_{false};
    std::unique_ptr<PageTouchCrew> crew_;  // the tending thread's helpers, while it runs
    std::thread tending_;
};

}  // namespace base
}  // namespace corvid
