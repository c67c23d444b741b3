// corvid::base::ReadyBlockQueue<T>: the single-producer, single-consumer chain of blocks
// that carries records from a receive thread to MATLAB's thread, in both builds of pulsetap
// (src/base/CountedQueue.hpp adds the count, the bound and the waits).
//
// Why: a receive thread must never stall. A queue that grows by allocating on the producer
// makes the receive thread map a fresh block and fault in every page of it as it writes
// (28 MB, some milliseconds), while the socket buffer fills and the kernel drops datagrams.
// Here the producer's next block is already mapped and touched when it needs one: a third
// role, the tender, keeps spare blocks ready, the ones the consumer has emptied (touched
// already) and new ones it makes and pre-faults itself, within the budget of the queue's
// capacity. The tender is a thread of its own while the producer runs (CountedQueue's), so
// blocks are ready whether or not a consumer asks for records; otherwise the consumer tends
// inline in its pops.
//
// Design: records live in a chain of fixed-size blocks, each filled once from its first
// slot to its last and then left for the next one (no ring inside a block).
//  - Producer only: tail_ (the block it fills) and tailIndex_ (its next free slot). It asks
//    for room (contiguous free slots of its block), writes records there in place (a
//    receive straight into the slots) and commits them. It takes blocks out of the spare
//    ring (advancing spareTaken_) and, when none is there, maps one itself and faults it in
//    as it writes, as a queue that grows on demand would (fallback, counted).
//  - Consumer only: head_ (the block it reads) and headIndex_ (its oldest record); it hands
//    emptied blocks to the tender through the return ring (advancing returned_), or frees
//    one itself when that ring is full.
//  - Tender only (one thread at a time: the consumer, or the tending thread while it runs):
//    takes emptied blocks out of the return ring (advancing reclaimed_), makes them spares
//    or frees them, and makes new spares; the only writer of spareGiven_.
//  - Block::written: the producer stores it (release) after records are written and
//    stamped; the consumer loads it (acquire) before it reads a slot or its stamp.
//    Block::next: the producer stores it (release) once, when it moves to the next block,
//    after resetting that block; the consumer loads it (acquire) and moves on only once
//    every slot of its block is read, so the producer has finished with that block before
//    the consumer hands it back.
//  - Rings: fixed rings of block pointers, each with one writer of its "given" index and of
//    a slot before it publishes it (release), and one reader that advances its "taken"
//    index (release, after it read the slot). Each side acquires the other's index.
//  - blocks_: every block the queue holds (chain, spares and returned ones). The tender
//    makes a spare only by raising it below the budget (compare and swap), so ready blocks
//    never take more memory than the blocks of a full queue; the producer maps its own only
//    when no spare is ready, that is when every block is in the chain or on its way back,
//    and the caller's count of records keeps the chain within the budget: so the queue
//    never holds more than the budget's blocks (bytesAtMost), spares included, but for a
//    block the producer maps while an emptied one waits in the return ring.
//  - fallbackBlocks_: blocks the producer had to map itself; producer writes, anyone reads.
// No operation waits for another thread. The constructor, the destructor and tend before
// the producer exists run with no other thread touching the queue.
//
// Blocks are mappings of their own (mmap, through the queue's Mapping: AnonymousMapping, or
// one a test fails on purpose), so a freed block goes back to the system at once, and are
// marked MADV_DONTFORK: a child the host forks is not charged for them (it never uses the
// parent's queue, see src/base/OwnerProcess.hpp).
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

namespace corvid {
namespace base {

// How a queue maps and unmaps its blocks: anonymous private mappings of their own. map
// returns null when the system gives none (the queue then says so, see room).
struct AnonymousMapping {
    static void* map(std::size_t bytes) {
        void* mapping = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return mapping == MAP_FAILED ? nullptr : mapping;
    }
    static void unmap(void* mapping, std::size_t bytes) { (void)::munmap(mapping, bytes); }
};

template <typename T, typename Mapping = AnonymousMapping>
class ReadyBlockQueue {
    static_assert(std::is_trivially_destructible<T>::value, "blocks are unmapped without running destructors");
    static_assert(std::is_trivially_copyable<T>::value, "records are written in place as raw bytes");

public:
    // Spare blocks the tender keeps ready: one for the producer's next block, one more for
    // a burst that fills it before the tender has run again.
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
    // The most a queue of `capacity` records maps at once, spares included: the blocks a
    // full queue's records span, a partly read first block and a partly written last one
    // included. The tender never makes a block beyond that count.
    static std::uint64_t bytesAtMost(std::size_t capacity, std::size_t blockRecords) {
        const std::size_t records = blockRecordsFor(capacity, blockRecords);
        return static_cast<std::uint64_t>(blocksAtMost(capacity, records)) * bytesPerBlock(records);
    }

    // `capacity` records at most will be queued at once (the caller keeps that count);
    // blocks of blockRecordsFor(capacity, blockRecords) records. Maps and touches the first
    // block; throws std::bad_alloc when it cannot be mapped.
    ReadyBlockQueue(std::size_t capacity, std::size_t blockRecords)
        : blockRecords_(blockRecordsFor(capacity, blockRecords)),
          blockBytes_(bytesPerBlock(blockRecords_)),
          budgetBlocks_(blocksAtMost(capacity, blockRecords_)) {
        Block* first = makeBlock(writeEveryPage);
        if (!first) throw std::bad_alloc();
        head_ = tail_ = first;
        blocks_.store(1, std::memory_order_relaxed);
    }

    // With no other thread left (producer joined, tending stopped). Unmaps every block.
    ~ReadyBlockQueue() {
        Block* block = head_;
        while (block) {
            Block* next = block->next.load(std::memory_order_acquire);
            freeBlock(block);
            block = next;
        }
        while (Block* spare = take(spareRing_, spareTaken_, spareGiven_)) freeBlock(spare);
        while (Block* back = take(returnRing_, reclaimed_, returned_)) freeBlock(back);
    }

    ReadyBlockQueue(const ReadyBlockQueue&) = delete;
    ReadyBlockQueue& operator=(const ReadyBlockQueue&) = delete;

    // Contiguous free slots at the back of the queue, not yet queued.
    struct Room {
        T* first = nullptr;
        std::size_t count = 0;
    };

    // Producer. Room for up to `wanted` records (at least one), all in the block it fills:
    // fewer when that block has fewer left. When it is full the producer moves to a spare,
    // or maps a block itself if none is ready; count 0 only when that mapping fails. The
    // slots may be written (received into) until commit; nothing is queued before it.
    Room room(std::size_t wanted) {
        if (tailIndex_ == blockRecords_ && !moveToNextBlock()) return Room{};
        const std::size_t left = blockRecords_ - tailIndex_;
        return Room{slot(tail_, tailIndex_), wanted < left ? (wanted ? wanted : 1) : left};
    }

    // Producer. The first `count` slots of the last room are queued, each with `stamp` kept
    // beside it (its arrival time, say), in one publication.
    void commit(std::size_t count, std::int64_t stamp) {
        for (std::size_t k = 0; k < count; ++k) stampSlot(tail_, tailIndex_ + k) = stamp;
        tailIndex_ += count;
        tail_->written.store(tailIndex_, std::memory_order_release);
    }

    // Consumer. The oldest record, or null when none is queued. Valid until the next pop.
    T* peek() {
        for (;;) {
            if (headIndex_ < head_->written.load(std::memory_order_acquire)) return slot(head_, headIndex_);
            if (headIndex_ < blockRecords_) return nullptr;
            // Every slot of the head block is read: go on once the producer has moved on.
            Block* next = head_->next.load(std::memory_order_acquire);
            if (!next) return nullptr;
            handBack(head_);
            head_ = next;
            headIndex_ = 0;
        }
    }

    // Consumer. Removes the oldest record; false when none is queued. Unless a tending
    // thread does, it tends the spares inline, making one new block at most (a few
    // milliseconds).
    bool pop() {
        if (!peek()) return false;
        ++headIndex_;
        if (consumerTends_) tend(1);
        return true;
    }

    // Consumer. The stamp of the oldest record; false (stamp untouched) when none is
    // queued.
    bool oldestStamp(std::int64_t& stamp) {
        if (!peek()) return false;
        stamp = stampSlot(head_, headIndex_);
        return true;
    }

    // Consumer. Removes the `count` oldest records, fewer when fewer are queued, while the
    // producer may go on queueing; returns how many it removed.
    std::size_t dropOldest(std::size_t count) {
        std::size_t dropped = 0;
        while (dropped < count && pop()) ++dropped;
        return dropped;
    }

    // Consumer. Removes every record queued, tending nothing (the queue is about to go or
    // to be refilled from empty); returns how many it removed.
    std::size_t dropAll() {
        std::size_t dropped = 0;
        while (peek()) {
            ++headIndex_;
            ++dropped;
        }
        return dropped;
    }

    // Tender (the consumer, or the tending thread while it runs; before the producer exists,
    // the owner). Reclaims emptied blocks and makes spares until SpareTarget are ready, the
    // budget is spent or `newAtMost` new blocks were made. True when SpareTarget are ready.
    // `touch(mapping, bytes)` writes every page of a new block (one thread's page writes
    // unless told otherwise, see src/base/PageTouchCrew.hpp).
    bool tend(std::size_t newAtMost = SpareTarget) { return tend(newAtMost, writeEveryPage); }
    template <typename Touch>
    bool tend(std::size_t newAtMost, Touch&& touch) {
        // An emptied block stays a spare up to one beyond the target: the producer takes a
        // spare before the consumer hands back the block it read, so a queue that keeps up
        // goes round its blocks without making and freeing one per block.
        while (Block* back = take(returnRing_, reclaimed_, returned_)) {
            if (sparesReady() <= SpareTarget) {
                give(spareRing_, spareGiven_, spareTaken_, back);
            } else {
                freeBlock(back);
                blocks_.fetch_sub(1, std::memory_order_relaxed);
            }
        }
        for (std::size_t made = 0; sparesReady() < SpareTarget; ++made)
            if (made == newAtMost || !makeSpare(touch)) return false;
        return true;
    }

    // Consumer: from now on a thread of the owner's tends (false) or the consumer's pops
    // do (true, the state after construction). Change it only while that thread does not run.
    void consumerTends(bool tends) { consumerTends_ = tends; }

    // Anyone. Spare blocks ready for the producer.
    std::size_t sparesReady() const {
        return spareGiven_.load(std::memory_order_acquire) - spareTaken_.load(std::memory_order_acquire);
    }
    // Anyone. Blocks the queue holds now; blocks the producer had to map itself so far.
    std::size_t blocksHeld() const { return blocks_.load(std::memory_order_relaxed); }
    std::uint64_t fallbackBlocks() const { return fallbackBlocks_.load(std::memory_order_relaxed); }
    // Anyone. Spares taken by the producer so far: a tending thread waits for a change.
    std::size_t sparesTaken() const { return spareTaken_.load(std::memory_order_acquire); }
    std::size_t blockRecords() const { return blockRecords_; }
    std::size_t blockBytes() const { return blockBytes_; }

private:
    struct Block {
        std::atomic<std::size_t> written{0};  // records written and published in this block
        std::atomic<Block*> next{nullptr};    // the block after this one, once the producer moved on
    };
    static constexpr std::size_t Ring = 8;  // a power of two above SpareTarget
    static_assert(Ring > SpareTarget + 1, "the ring takes every spare the tender keeps");
    using BlockRing = std::atomic<Block*>[Ring];

    // The slots start on their own cache line, after the block's two counters.
    static constexpr std::size_t slotsOffset() {
        constexpr std::size_t align = alignof(T) > 64 ? alignof(T) : 64;
        return (sizeof(Block) + align - 1) / align * align;
    }
    static std::size_t blocksAtMost(std::size_t capacity, std::size_t blockRecords) {
        return (capacity + blockRecords - 1) / blockRecords + 1;
    }
    static std::size_t pageBytes() { return static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)); }
    static std::size_t roundToPages(std::size_t bytes) {
        const std::size_t page = pageBytes();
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

    // Producer. Moves on to a spare, or to a block of its own when none is ready.
    bool moveToNextBlock() {
        Block* next = take(spareRing_, spareTaken_, spareGiven_);
        if (!next) {
            next = makeBlock([](void*, std::size_t) {});  // faults in as it fills
            if (!next) return false;
            blocks_.fetch_add(1, std::memory_order_relaxed);
            fallbackBlocks_.store(fallbackBlocks_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        }
        next->written.store(0, std::memory_order_relaxed);
        next->next.store(nullptr, std::memory_order_relaxed);
        tail_->next.store(next, std::memory_order_release);  // the last touch of the old block
        tail_ = next;
        tailIndex_ = 0;
        return true;
    }

    // Any role. A new block, not inherited by children; null when it cannot be mapped.
    // The tender's `touch` leaves every page present and written, so no record written
    // later faults. Written a page at a time, never with MADV_POPULATE_WRITE: that holds the
    // process's memory map for the whole block (and was no faster with more threads), and a
    // listener that has to fault in a block of its own meanwhile stalls (measured here: a
    // backlog growing at 89,000 packets/s lost a quarter of them that way, none this way).
    // No huge pages asked for: on this machine a block of fresh 2 MB pages took 56 ms to
    // write, of 4 KB pages 9 ms (memory the system had not used lately; memory just freed is
    // faster either way). The producer's own fallback block is left untouched, so that it
    // faults in as records fill it, a page at a time, never the whole block at once.
    template <typename Touch>
    Block* makeBlock(Touch&& touch) const {
        void* mapping = Mapping::map(blockBytes_);
        if (!mapping) return nullptr;
        (void)::madvise(mapping, blockBytes_, MADV_DONTFORK);
        touch(mapping, blockBytes_);
        return ::new (mapping) Block;
    }
    static void writeEveryPage(void* mapping, std::size_t bytes) {
        const std::size_t page = pageBytes();
        volatile unsigned char* first = static_cast<unsigned char*>(mapping);
        for (std::size_t offset = 0; offset < bytes; offset += page) first[offset] = 0;
    }
    void freeBlock(Block* block) const { Mapping::unmap(static_cast<void*>(block), blockBytes_); }

    // Tender. A new spare within the budget; false when the budget is spent or no block
    // could be mapped (the producer then maps its own).
    template <typename Touch>
    bool makeSpare(Touch&& touch) {
        std::size_t held = blocks_.load(std::memory_order_relaxed);
        do {
            if (held >= budgetBlocks_) return false;
        } while (!blocks_.compare_exchange_weak(held, held + 1, std::memory_order_relaxed));
        Block* block = makeBlock(touch);
        if (!block) {
            blocks_.fetch_sub(1, std::memory_order_relaxed);
            return false;
        }
        give(spareRing_, spareGiven_, spareTaken_, block);
        return true;
    }

    // Consumer. An emptied block goes to the tender, or back to the system when the return
    // ring is full (a tender that fell behind).
    void handBack(Block* block) {
        if (!give(returnRing_, returned_, reclaimed_, block)) {
            freeBlock(block);
            blocks_.fetch_sub(1, std::memory_order_relaxed);
        }
    }

    // The writer of `given`: puts `block` into the ring; false when the ring is full.
    static bool give(BlockRing& ring, std::atomic<std::size_t>& given, const std::atomic<std::size_t>& taken,
                     Block* block) {
        const std::size_t at = given.load(std::memory_order_relaxed);
        if (at - taken.load(std::memory_order_acquire) == Ring) return false;
        ring[at % Ring].store(block, std::memory_order_relaxed);
        given.store(at + 1, std::memory_order_release);
        return true;
    }
    // The reader of `taken`: the oldest block in the ring, null when none.
    static Block* take(BlockRing& ring, std::atomic<std::size_t>& taken, const std::atomic<std::size_t>& given) {
        const std::size_t at = taken.load(std::memory_order_relaxed);
        if (at == given.load(std::memory_order_acquire)) return nullptr;
        Block* block = ring[at % Ring].load(std::memory_order_relaxed);
        taken.store(at + 1, std::memory_order_release);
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
    std::atomic<std::size_t> returned_{0};
    bool consumerTends_ = true;

    alignas(64) std::atomic<std::size_t> spareGiven_{0};  // tender
    std::atomic<std::size_t> reclaimed_{0};
    BlockRing spareRing_ = {};
    BlockRing returnRing_ = {};

    alignas(64) std::atomic<std::size_t> blocks_{0};
};

}  // namespace base
}  // namespace corvid
