// corvid::base::ReadyBlockQueue<T>: the single-producer, single-consumer queue that carries
// records from a receive thread to MATLAB's thread, in both builds of pulsetap.
//
// Why: a receive thread must never stall. A queue that grows by allocating on the producer
// makes the receive thread map a fresh block and fault in every page of it as it writes
// (28 MB, some milliseconds), while the socket buffer fills and the kernel drops datagrams.
// Here the producer's next block is already mapped and touched when it needs one: the
// consumer keeps spare blocks ready, the ones it has emptied (touched already) and new ones
// it makes and pre-faults itself, within the budget of the queue's capacity.
//
// Design: records live in a chain of fixed-size blocks, each filled once from its first
// slot to its last and then left for the next one (no ring inside a block).
//  - Producer only: tail_ (the block it fills) and tailIndex_ (its next free slot); it also
//    takes blocks out of the spare ring (advancing spareTaken_) and, when none is there,
//    maps one itself and faults it in as it writes, as a queue that grows on demand would
//    (fallback, counted).
//  - Consumer only: head_ (the block it reads) and headIndex_ (its oldest record); it puts
//    emptied blocks into the spare ring (advancing spareGiven_), makes new spares and frees
//    blocks beyond what the ring takes.
//  - Block::written: the producer stores it (release) after each record is constructed
//    and stamped; the consumer loads it (acquire) before it reads a slot or its stamp. Block::next: the producer
//    stores it (release) once, when it moves to the next block, after resetting that block;
//    the consumer loads it (acquire) and moves on only once every slot of its block is read,
//    so the producer has finished with that block before the consumer recycles it.
//  - Spare ring: a fixed ring of block pointers, the consumer the only writer of spareGiven_
//    and of a slot before it publishes it (release), the producer the only writer of
//    spareTaken_ (release, after it read the slot). Each side acquires the other's index.
//  - blocks_: every block the queue holds (chain and spares); both sides add, the consumer
//    subtracts. Relaxed: it only limits how many spares the consumer makes. The consumer
//    makes none once the queue holds as many blocks as a full queue spans (the budget), so
//    ready blocks never take more memory than the blocks of a full queue. The producer maps
//    its own only when no spare is ready, that is when every block is in the chain, and the
//    caller's count of records keeps the chain within the budget: so the queue never holds
//    more than the budget's blocks (bytesAtMost), spares included.
//  - fallbackBlocks_: blocks the producer had to map itself; producer writes, anyone reads.
// No operation waits for the other thread. The constructor, the destructor and topUp before
// the producer exists run with no other thread touching the queue.
//
// Blocks are mappings of their own (mmap), so a freed block goes back to the system at once,
// and are marked MADV_DONTFORK: a child the host forks is not charged for them (it never
// uses the parent's queue, see src/base/OwnerProcess.hpp).
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

namespace corvid {
namespace base {

template <typename T>
class ReadyBlockQueue {
    static_assert(std::is_trivially_destructible<T>::value, "blocks are unmapped without running destructors");

public:
    // Spare blocks the consumer keeps ready: one for the producer's next block, one more
    // for a burst that fills it before the consumer has run again.
    static constexpr std::size_t SpareTarget = 2;
    // A capacity of fewer than this many blocks of the asked size gets smaller blocks, so
    // that the one block a full queue spans beyond its records (a partly read first block
    // and a partly written last one) costs at most a sixteenth more than the records, and a
    // small memory bound is not spent on a few big blocks and their spares.
    static constexpr std::size_t MinBlocks = 16;

    // The records per block of a queue of `capacity` asked for blocks of `blockRecords`:
    // fewer when the capacity fills fewer than MinBlocks of them, at least one.
    static std::size_t blockRecordsFor(std::size_t capacity, std::size_t blockRecords) {
        const std::size_t share = (capacity + MinBlocks - 1) / MinBlocks;
        const std::size_t records = share < blockRecords ? share : blockRecords;
        return records ? records : 1;
    }
    // The bytes one such block maps (its counters, slots and stamps, in whole pages).
    static std::size_t bytesPerBlock(std::size_t blockRecords) {
        return roundToPages(stampsOffset(blockRecords) + blockRecords * sizeof(std::int64_t));
    }
    // The most a queue of `capacity` records maps at once, spares and the producer's own
    // blocks included: the blocks a full queue's records span, a partly read first block and
    // a partly written last one included. No block is ever made beyond that count.
    static std::uint64_t bytesAtMost(std::size_t capacity, std::size_t blockRecords) {
        const std::size_t records = blockRecordsFor(capacity, blockRecords);
        return static_cast<std::uint64_t>(blocksAtMost(capacity, records)) * bytesPerBlock(records);
    }

    // `capacity` records at most will be queued at once (the caller keeps that count);
    // blocks of blockRecordsFor(capacity, blockRecords) records. Maps and touches the first
    // block; throws std::bad_alloc when it cannot be mapped. The queue never maps more than
    // bytesAtMost(capacity, blockRecords).
    ReadyBlockQueue(std::size_t capacity, std::size_t blockRecords)
        : blockRecords_(blockRecordsFor(capacity, blockRecords)),
          blockBytes_(bytesPerBlock(blockRecords_)),
          budgetBlocks_(blocksAtMost(capacity, blockRecords_)) {
        Block* first = makeBlock(true);
        if (!first) throw std::bad_alloc();
        head_ = tail_ = first;
        blocks_.store(1, std::memory_order_relaxed);
    }

    // Consumer, with the producer gone (joined). Unmaps every block.
    ~ReadyBlockQueue() {
        Block* block = head_;
        while (block) {
            Block* next = block->next.load(std::memory_order_acquire);
            freeBlock(block);
            block = next;
        }
        while (Block* spare = takeSpare()) freeBlock(spare);
    }

    ReadyBlockQueue(const ReadyBlockQueue&) = delete;
    ReadyBlockQueue& operator=(const ReadyBlockQueue&) = delete;

    // Producer. Constructs one record at the back from `args`. Never waits. When the current
    // block is full it moves to a spare, or maps one itself if none is ready; false (nothing
    // queued) only when that mapping fails.
    template <typename... Args>
    bool try_emplace(Args&&... args) {
        return try_emplace_stamped(0, std::forward<Args>(args)...);
    }

    // Producer. As try_emplace, with `stamp` kept beside the record (its arrival time, say),
    // published with it; oldestStamp reads it while the record is the oldest.
    template <typename... Args>
    bool try_emplace_stamped(std::int64_t stamp, Args&&... args) {
        if (tailIndex_ == blockRecords_) {
            Block* next = takeSpare();
            if (!next) {
                next = makeBlock(false);
                if (!next) return false;
                blocks_.fetch_add(1, std::memory_order_relaxed);
                fallbackBlocks_.store(fallbackBlocks_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
            }
            next->written.store(0, std::memory_order_relaxed);
            next->next.store(nullptr, std::memory_order_relaxed);
            tail_->next.store(next, std::memory_order_release);  // the last touch of the old block
            tail_ = next;
            tailIndex_ = 0;
        }
        ::new (static_cast<void*>(slot(tail_, tailIndex_))) T(std::forward<Args>(args)...);
        stampSlot(tail_, tailIndex_) = stamp;
        ++tailIndex_;
        tail_->written.store(tailIndex_, std::memory_order_release);
        return true;
    }

    // Consumer. The oldest record, or null when none is queued. Valid until the next pop.
    T* peek() {
        for (;;) {
            if (headIndex_ < head_->written.load(std::memory_order_acquire)) return slot(head_, headIndex_);
            if (headIndex_ < blockRecords_) return nullptr;
            // Every slot of the head block is read: go on once the producer has moved on.
            Block* next = head_->next.load(std::memory_order_acquire);
            if (!next) return nullptr;
            recycle(head_);
            head_ = next;
            headIndex_ = 0;
        }
    }

    // Consumer. Removes the oldest record; false when none is queued. When fewer than
    // SpareTarget spares are ready it makes one (maps and pre-faults a block: a few
    // milliseconds), within the budget; it never waits for the producer.
    bool pop() {
        if (!peek()) return false;
        ++headIndex_;
        if (sparesReady() < SpareTarget) makeSpare();
        return true;
    }

    // Consumer. The stamp of the oldest record (0 for one queued by try_emplace); false
    // (stamp untouched) when none is queued.
    bool oldestStamp(std::int64_t& stamp) {
        if (!peek()) return false;
        stamp = stampSlot(head_, headIndex_);
        return true;
    }

    // Consumer. Removes the `count` oldest records, fewer when fewer are queued, while the
    // producer may go on queueing; returns how many it removed. Blocks it empties become
    // spares or go back to the system, as in pop.
    std::size_t dropOldest(std::size_t count) {
        std::size_t dropped = 0;
        while (dropped < count && pop()) ++dropped;
        return dropped;
    }

    // Consumer. Removes every record queued, making no spares (the queue is about to go or
    // to be refilled from empty); returns how many it removed.
    std::size_t dropAll() {
        std::size_t dropped = 0;
        while (peek()) {
            ++headIndex_;
            ++dropped;
        }
        return dropped;
    }

    // Consumer. Copies the oldest record into `out` and removes it; false when none.
    bool try_dequeue(T& out) {
        T* front = peek();
        if (!front) return false;
        out = *front;
        return pop();
    }

    // Consumer (START, before the producer runs, or any time). Makes spares until
    // SpareTarget are ready or the budget is spent. True when SpareTarget are ready.
    bool topUp() {
        while (sparesReady() < SpareTarget)
            if (!makeSpare()) return false;
        return true;
    }

    // Consumer. Spare blocks ready for the producer.
    std::size_t sparesReady() const {
        return spareGiven_.load(std::memory_order_relaxed) - spareTaken_.load(std::memory_order_acquire);
    }
    // Anyone. Blocks the queue holds now; blocks the producer had to map itself so far.
    std::size_t blocksHeld() const { return blocks_.load(std::memory_order_relaxed); }
    std::uint64_t fallbackBlocks() const { return fallbackBlocks_.load(std::memory_order_relaxed); }
    std::size_t blockRecords() const { return blockRecords_; }
    std::size_t blockBytes() const { return blockBytes_; }

private:
    struct Block {
        std::atomic<std::size_t> written{0};  // records constructed in this block
        std::atomic<Block*> next{nullptr};    // the block after this one, once the producer moved on
    };
    static constexpr std::size_t SpareRing = 4;  // a power of two above SpareTarget
    static_assert(SpareRing > SpareTarget, "the ring takes every spare the consumer keeps");

    // The slots start on their own cache line, after the block's two counters.
    static constexpr std::size_t slotsOffset() {
        constexpr std::size_t align = alignof(T) > 64 ? alignof(T) : 64;
        return (sizeof(Block) + align - 1) / align * align;
    }
    static std::size_t blocksAtMost(std::size_t capacity, std::size_t blockRecords) {
        return (capacity + blockRecords - 1) / blockRecords + 1;
    }
    static std::size_t roundToPages(std::size_t bytes) {
        const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        return (bytes + page - 1) / page * page;
    }
    // Each block keeps one 64-bit stamp per record after its slots.
    static std::size_t stampsOffset(std::size_t records) {
        const std::size_t end = slotsOffset() + records * sizeof(T);
        return (end + alignof(std::int64_t) - 1) / alignof(std::int64_t) * alignof(std::int64_t);
    }
    std::int64_t& stampSlot(Block* block, std::size_t index) const {
        unsigned char* base = reinterpret_cast<unsigned char*>(block) + stampsOffset(blockRecords_);
        return reinterpret_cast<std::int64_t*>(base)[index];
    }
    T* slot(Block* block, std::size_t index) const {
        unsigned char* base = reinterpret_cast<unsigned char*>(block) + slotsOffset();
        return std::launder(reinterpret_cast<T*>(base + index * sizeof(T)));
    }

    // Either side. A new block, not inherited by children; null when it cannot be mapped.
    // `ready` (the consumer's): every page written once, so no record written later faults,
    // and huge pages where the system gives them on request (a 28 MB block is then touched
    // in about 3 ms instead of 25, measured here). The producer's own fallback block is
    // left untouched, so that it faults in as records fill it, a page at a time, as blocks
    // growing on demand always did, never the whole block at once.
    Block* makeBlock(bool ready) const {
        void* mapping = ::mmap(nullptr, blockBytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapping == MAP_FAILED) return nullptr;
        (void)::madvise(mapping, blockBytes_, MADV_DONTFORK);
        if (ready) {
            (void)::madvise(mapping, blockBytes_, MADV_HUGEPAGE);
            const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
            volatile unsigned char* bytes = static_cast<unsigned char*>(mapping);
            for (std::size_t offset = 0; offset < blockBytes_; offset += page) bytes[offset] = 0;
        }
        return ::new (mapping) Block;
    }
    void freeBlock(Block* block) const { (void)::munmap(static_cast<void*>(block), blockBytes_); }

    // Consumer. A new spare within the budget; false when the budget is spent or no block
    // could be mapped (the producer then maps its own, as before).
    bool makeSpare() {
        if (blocks_.load(std::memory_order_relaxed) >= budgetBlocks_) return false;
        Block* block = makeBlock(true);
        if (!block) return false;
        blocks_.fetch_add(1, std::memory_order_relaxed);
        giveSpare(block);
        return true;
    }
    // Consumer. An emptied block becomes a spare, or goes back to the system when enough
    // are ready.
    void recycle(Block* block) {
        if (sparesReady() < SpareTarget) {
            giveSpare(block);
        } else {
            freeBlock(block);
            blocks_.fetch_sub(1, std::memory_order_relaxed);
        }
    }
    // Consumer; the ring has room (at most SpareTarget are ever given and not taken).
    void giveSpare(Block* block) {
        const std::size_t given = spareGiven_.load(std::memory_order_relaxed);
        spareRing_[given % SpareRing].store(block, std::memory_order_relaxed);
        spareGiven_.store(given + 1, std::memory_order_release);
    }
    // Producer (or the destructor). The oldest spare, null when none is ready.
    Block* takeSpare() {
        const std::size_t taken = spareTaken_.load(std::memory_order_relaxed);
        if (taken == spareGiven_.load(std::memory_order_acquire)) return nullptr;
        Block* block = spareRing_[taken % SpareRing].load(std::memory_order_relaxed);
        spareTaken_.store(taken + 1, std::memory_order_release);
        return block;
    }

    const std::size_t blockRecords_;
    const std::size_t blockBytes_;
    const std::size_t budgetBlocks_;

    alignas(64) Block* tail_ = nullptr;  // producer
    std::size_t tailIndex_ = 0;
    std::atomic<std::size_t> spareTaken_{0};
    std::atomic<std::uint64_t> fallbackBlocks_{0};

    alignas(64) Block* head_ = nullptr;  // consumer
    std::size_t headIndex_ = 0;
    std::atomic<std::size_t> spareGiven_{0};
    std::atomic<Block*> spareRing_[SpareRing] = {};

    alignas(64) std::atomic<std::size_t> blocks_{0};
};

}  // namespace base
}  // namespace corvid
