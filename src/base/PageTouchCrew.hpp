// corvid::base::PageTouchCrew: writes every page of a fresh mapping with several threads at
// once, so that a queue block is present in memory before the receive thread moves into it.
//
// Why: a backlog that grows at the radar's rate needs about 2.8 GB of fresh memory a second
// at 100,000 packets/s, and one thread faults and zeroes fresh pages at about 3 GB/s on this
// machine (9 ms a 28.5 MB block, 4 KB pages; 2 MB pages were far slower for memory the system
// had not used lately: 56 ms a block). Page faults in one mapping run in parallel: the
// tending thread and one helper made such blocks at 5.6 GB/s, with three helpers at 9 GB/s
// (3.1 ms a block), measured the same way.
//
// Design: the caller (the queue's tending thread) and `helpers` threads of the crew's own
// share a mapping's pages in chunks, each claiming the next chunk from one counter until
// none is left. The caller claims chunks too, so a helper that is slow to wake only means
// fewer hands, never a wait: once every chunk is claimed, the caller waits only for the
// helpers still writing theirs, at most one chunk each. A helper joins a job only while it
// is open and leaves it before the caller returns, so no helper ever writes into a mapping
// the caller has handed on. Helpers that cannot be started are done without (the caller
// then writes more pages itself). The destructor stops and joins them.
#pragma once

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace corvid {
namespace base {

class PageTouchCrew {
public:
    // Pages a thread claims at a time: 2 MB of 4 KB pages, what one page table maps, so two
    // threads seldom fault under the same page-table lock (measured here, three helpers: 3.0
    // to 3.2 ms a 28.5 MB block with chunks of 512 pages, 3.1 to 5.8 ms with chunks of 64),
    // and a block still splits into enough chunks for the threads to finish together.
    static constexpr std::size_t PagesPerChunk = 512;

    // Starts up to `helpers` threads; as many as the system gives (std::bad_alloc when not
    // even the crew's own list can be had).
    explicit PageTouchCrew(unsigned helpers) : page_(static_cast<std::size_t>(::sysconf(_SC_PAGESIZE))) {
        helpers_.reserve(helpers);
        for (unsigned k = 0; k < helpers; ++k) {
            try {
                helpers_.emplace_back([this] { helpUntilStopped(); });
            } catch (const std::system_error&) {
                break;  // fewer hands: the caller writes the pages they would have
            }
        }
    }

    ~PageTouchCrew() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        jobOpened_.notify_all();
        for (std::thread& helper : helpers_) helper.join();
    }

    PageTouchCrew(const PageTouchCrew&) = delete;
    PageTouchCrew& operator=(const PageTouchCrew&) = delete;

    // Writes a zero to the first byte of every page of [base, base + bytes): the mapping is
    // the caller's alone (nobody else reads or writes it until this returns). Returns once
    // every page was written.
    void touch(void* base, std::size_t bytes) {
        const std::size_t chunkBytes = PagesPerChunk * page_;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            base_ = static_cast<unsigned char*>(base);
            bytes_ = bytes;
            chunks_ = (bytes + chunkBytes - 1) / chunkBytes;
            nextChunk_.store(0, std::memory_order_relaxed);
            open_ = true;
            ++job_;
        }
        if (!helpers_.empty()) jobOpened_.notify_all();
        writeChunks();
        std::unique_lock<std::mutex> lock(mutex_);
        open_ = false;
        // Every chunk is claimed: each helper still in the job is writing its last one.
        helpersLeft_.wait(lock, [this] { return inJob_ == 0; });
    }

    // Threads of the crew that run (beside the caller).
    std::size_t helpers() const { return helpers_.size(); }

private:
    void writeChunks() {
        const std::size_t chunkBytes = PagesPerChunk * page_;
        for (;;) {
            const std::size_t chunk = nextChunk_.fetch_add(1, std::memory_order_relaxed);
            if (chunk >= chunks_) return;
            const std::size_t end = (chunk + 1) * chunkBytes < bytes_ ? (chunk + 1) * chunkBytes : bytes_;
            volatile unsigned char* bytes = base_;
            for (std::size_t offset = chunk * chunkBytes; offset < end; offset += page_) bytes[offset] = 0;
        }
    }

    void helpUntilStopped() noexcept {
        std::uint64_t done = 0;  // the last job this helper joined
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            jobOpened_.wait(lock, [&] { return stop_ || (open_ && job_ != done); });
            if (stop_) return;
            done = job_;
            ++inJob_;
            lock.unlock();
            writeChunks();
            lock.lock();
            if (--inJob_ == 0) helpersLeft_.notify_one();
        }
    }

    const std::size_t page_;
    std::mutex mutex_;
    std::condition_variable jobOpened_, helpersLeft_;
    // Under mutex_; base_, bytes_ and chunks_ are read without it by threads in the job,
    // which joined it under the mutex after they were set and leave it before they change.
    unsigned char* base_ = nullptr;
    std::size_t bytes_ = 0, chunks_ = 0;
    std::uint64_t job_ = 0;
    bool open_ = false, stop_ = false;
    unsigned inJob_ = 0;
    std::atomic<std::size_t> nextChunk_{0};
    std::vector<std::thread> helpers_;
};

}  // namespace base
}  // namespace corvid
