// What happened to the datagrams of the current (or last) acquisition: loss is data a caller
// can read with pulsetap(8), not a line of text.
//
// Design: START resets everything on the MATLAB thread after listen and before the producer
// exists; from then on the producer is the only writer of the atomic counters and updates
// them with relaxed loads and stores (one writer, so no read-modify-write is needed and none
// is locked); the MATLAB thread only reads them, and a figure it reads may lag the producer
// by a datagram. The plain members are written by the MATLAB thread at START only. Nothing
// here allocates or prints.
#pragma once

#include <boost/atomic.hpp>
#include <cstdint>

struct StreamCounters {
    // Producer thread writes, anyone reads.
    boost::atomic<std::uint64_t> datagramsReceived{0};  // datagrams received, empty ones too
    boost::atomic<std::uint64_t> datagramsAccepted{0};  // of those, queued
    boost::atomic<std::uint64_t> droppedLength{0};      // shorter than one slot (8192 bytes), empty too
    boost::atomic<std::uint64_t> droppedQueueFull{0};   // refused by the full queue
    boost::atomic<std::uint64_t> queueHighWater{0};     // largest queue level the producer saw
    // Steady-clock time of the last non-empty datagram, in ns; 0 while none came.
    boost::atomic<std::int64_t> lastDatagramNanos{0};
    // The socket's kernel drop count as the producer read it just before it closed the socket
    // (the socket's line in /proc/net/udp goes with it); -1 while the socket is open.
    boost::atomic<std::int64_t> kernelDropsAtClose{-1};
    // True while this start records into a data file: set at START once the file is open,
    // cleared by the producer when a write fails and by STOP when it closes the file.
    boost::atomic<bool> recording{false};

    // MATLAB thread only, set at START.
    bool started = false;          // a START has succeeded since load
    std::uint64_t socketInode = 0;  // names the socket in /proc/net/udp; 0 when unknown
    int receiveBufferBytes = 0;     // what the kernel granted
    std::size_t queueCapacity = 0;  // datagrams the queue may hold in this start (its bound)

    // MATLAB thread only: datagrams SKIP_TO_LIVE dropped from the queue since START.
    std::uint64_t droppedSkipped = 0;

    // MATLAB thread, while no producer exists.
    void reset() {
        datagramsReceived.store(0);
        datagramsAccepted.store(0);
        droppedLength.store(0);
        droppedQueueFull.store(0);
        queueHighWater.store(0);
        lastDatagramNanos.store(0);
        kernelDropsAtClose.store(-1);
        started = false;
        socketInode = 0;
        receiveBufferBytes = 0;
        recording.store(false);
        queueCapacity = 0;
        droppedSkipped = 0;
    }

    // Producer thread only: the single-writer increment.
    static void bump(boost::atomic<std::uint64_t>& counter) {
        counter.store(counter.load(boost::memory_order_relaxed) + 1, boost::memory_order_relaxed);
    }
};
