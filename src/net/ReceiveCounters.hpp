// What happened to the datagrams a worker received since its START: loss is data a caller
// can read (pulsetap(8) returns it), not only a line of text. One set per worker, kept by
// the receive loop (src/net/ReceiveLoop.hpp) in all three modules.
//
// Design: the control thread resets the set and records the socket (opened) after listen
// and before the worker exists; from then on the worker is the only writer of the atomics:
// each update is a relaxed load and store (one writer needs no read-modify-write, and
// nothing is locked or allocated). Any thread may read them; a figure read while the worker
// runs may lag it by one batch. droppedSkipped belongs to the control thread alone.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "net/KernelDrops.hpp"
#include "net/ReceiveBuffer.hpp"

namespace UDP {

struct ReceiveCounters {
    // Worker writes, anyone reads.
    std::atomic<std::uint64_t> datagramsReceived{0};  // taken from the socket, empty ones too
    std::atomic<std::uint64_t> datagramsAccepted{0};  // of those, kept (queued)
    std::atomic<std::uint64_t> droppedLength{0};      // of the wrong length for a record, empty ones too
    std::atomic<std::uint64_t> droppedQueueFull{0};   // good ones that found no room (the worker then ends)
    std::atomic<std::uint64_t> lastWrongLength{0};    // bytes of the last one dropped for its length
    // Steady-clock time of the last batch received, in ns since the clock's epoch; 0: none.
    std::atomic<std::int64_t> lastDatagramNanos{0};
    // The kernel's drop count for the socket, read by the worker just before it closes the
    // socket (its /proc/net/udp line goes with it); -1 while the socket is open.
    std::atomic<std::int64_t> kernelDropsAtClose{-1};

    // Control thread, at START (opened), read by anyone after.
    std::uint64_t socketInode = 0;  // names the socket in /proc/net/udp; 0 when unknown
    int receiveBufferBytes = 0;     // what the kernel reports granted (twice the clamped request)

    // Control thread only: records SKIP_TO_LIVE dropped from the queue.
    std::uint64_t droppedSkipped = 0;

    // Control thread, with no worker.
    void reset() {
        datagramsReceived.store(0);
        datagramsAccepted.store(0);
        droppedLength.store(0);
        droppedQueueFull.store(0);
        lastWrongLength.store(0);
        lastDatagramNanos.store(0);
        kernelDropsAtClose.store(-1);
        socketInode = 0;
        receiveBufferBytes = 0;
        droppedSkipped = 0;
    }

    // Control thread, after listen and before the worker: the socket these figures are of.
    void opened(int descriptor) {
        socketInode = ::UDP::socketInode(descriptor);
        receiveBufferBytes = grantedReceiveBuffer(descriptor);
    }

    // Any thread. The socket's kernel drop count: live while the socket is open, else the
    // figure the worker read just before it closed it; 0 when neither is known.
    std::int64_t kernelDrops() const {
        std::int64_t drops = kernelDropsAtClose.load();
        if (drops >= 0) return drops;
        drops = kernelDropsForInode(socketInode);
        if (drops >= 0) return drops;
        drops = kernelDropsAtClose.load();  // closed between the two reads
        return drops >= 0 ? drops : 0;
    }

    // Worker, last act before the close.
    void keepKernelDrops() {
        const std::int64_t drops = kernelDropsForInode(socketInode);
        kernelDropsAtClose.store(drops < 0 ? 0 : drops);
    }

    // Worker only: the single-writer increment.
    static void bump(std::atomic<std::uint64_t>& counter, std::uint64_t by = 1) {
        counter.store(counter.load(std::memory_order_relaxed) + by, std::memory_order_relaxed);
    }

    static std::int64_t steadyNanos() {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
};

}  // namespace UDP
