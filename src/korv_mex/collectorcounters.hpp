// What happened to the datagrams a PacketCollector received: loss is data a caller can read
// (pulsetap(8) returns it), not only a line of text.
//
// Design: one set per collector, so every START begins at zero. The listener thread is the
// only writer of the atomics: each update is a relaxed load and store (one writer needs no
// read-modify-write, and nothing is locked or allocated); any thread may read them, and a
// figure read while the listener runs may lag it by a datagram. socketInode and
// receiveBufferBytes are written by the control thread in start(), after listen and before
// the listener exists, and only read after that. droppedSkipped belongs to the control
// thread alone, lastSequence and haveSequence to the listener alone.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace corvid {
namespace sdr {

struct CollectorCounters {
    // Listener writes, anyone reads.
    std::atomic<std::uint64_t> datagramsReceived{0};  // datagrams taken from the socket, empty ones too
    std::atomic<std::uint64_t> datagramsAccepted{0};  // of those, queued as packets
    std::atomic<std::uint64_t> droppedLength{0};      // not exactly one packet long
    std::atomic<std::uint64_t> droppedQueueFull{0};   // refused by the full queue (collection then ends)
    std::atomic<std::uint64_t> sequenceGaps{0};       // accepted packets not numbered previous + 1
    std::atomic<std::uint64_t> packetsMissing{0};     // numbers skipped forward at those gaps
    std::atomic<std::uint64_t> queueHighWater{0};     // most packets the listener saw waiting
    // Steady-clock time of the last non-empty datagram in ns since the clock's epoch; 0: none.
    std::atomic<std::int64_t> lastDatagramNanos{0};
    // The kernel's drop count for the socket, read by the listener just before it closes the
    // socket (its /proc/net/udp line goes with it); -1 while the socket is open.
    std::atomic<std::int64_t> kernelDropsAtClose{-1};

    // Control thread, in start().
    std::uint64_t socketInode = 0;  // names the socket in /proc/net/udp; 0 when unknown
    int receiveBufferBytes = 0;     // what the kernel reports granted (twice the clamped request)

    // Control thread only: packets SKIP_TO_LIVE dropped from the queue.
    std::uint64_t droppedSkipped = 0;

    // Listener only.
    std::uint32_t lastSequence = 0;
    bool haveSequence = false;

    static void bump(std::atomic<std::uint64_t>& counter, std::uint64_t by = 1) {
        counter.store(counter.load(std::memory_order_relaxed) + by, std::memory_order_relaxed);
    }

    // Listener: one accepted packet's number against the one before it. The counter wraps
    // from 4294967295 to 0 like the radar's, so that step is no gap; a forward step of
    // 2^31 or more is taken for a step back (a repeat or a restarted sender: 0 missing).
    void packetNumbered(std::uint32_t sequenceNumber) {
        if (haveSequence && sequenceNumber != static_cast<std::uint32_t>(lastSequence + 1)) {
            bump(sequenceGaps);
            const std::uint32_t skipped = sequenceNumber - lastSequence - 1;
            if (skipped < 0x80000000u) bump(packetsMissing, skipped);
        }
        lastSequence = sequenceNumber;
        haveSequence = true;
    }

    void raiseHighWater(std::uint64_t level) {
        if (level > queueHighWater.load(std::memory_order_relaxed))
            queueHighWater.store(level, std::memory_order_relaxed);
    }

    static std::int64_t steadyNanos() {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
};

}  // namespace sdr
}  // namespace corvid
