// The receive loop of every worker (the packet build's listener, the stream build's
// producer, navwatch's listener): datagrams in batches straight into the places they are
// kept, the length filter, the counts, the stop flag, the exception barrier, the kernel's
// drop count and the close, written once. What is a module's own comes from its sink: where
// datagrams land, what a good one is, what it does with it, and its lines.
//
// A pass asks the sink for room (contiguous slots of slotBytes each), receives with one
// recvmmsg as many datagrams as are there (at most the room, at most ReceiveBatch) into
// those slots, and goes through them in order: a datagram of the wrong length is dropped
// and counted where it landed, a good one is handed to the sink (moved down first over a
// dropped one before it, so the good ones stay contiguous), and the good ones are published
// together, with one clock read for the batch. Only a pass that brought nothing waits: up
// to the client's wait for a datagram (the profile's time-out), then asks the sink what a
// quiet spell means. With no room left, one datagram is received into the client's own
// buffer to be counted: of the wrong length; dropped for the full queue, and the sink
// decides whether the loop goes on; or dropped because no block could be had for it (the
// system gave no memory), and the loop goes on, asking for room again with the next one.
//
// The sink (one worker thread, all calls from the loop):
//   Room room(std::size_t wanted)           slots for the next datagrams; count 0: none
//                                           (full: the queue holds its capacity; else no
//                                           memory for them)
//   static constexpr std::size_t slotBytes  bytes of one slot (a longer datagram is cut)
//   bool goodLength(std::size_t length)     a datagram of this whole length is a record
//   void accepted(unsigned char* slot, std::size_t length)   each good one, in order
//   void publish(std::size_t count, std::int64_t arrived)    the batch's good ones
//   void wrongLength(std::size_t length, bool due, std::uint64_t notPrinted)
//                                           each dropped one; `due`: its line may be printed
//                                           (at most once a second; never for an empty
//                                           one), notPrinted since the last
//   bool full(const unsigned char* datagram, std::size_t length)   a good one with the queue
//                                           full; true: go on receiving
//   void noMemory(const unsigned char* datagram, std::size_t length)   a good one dropped for
//                                           want of memory (the loop goes on)
//   bool quiet()                            a wait brought nothing; false ends the loop
//   void failed(const char* why)            the receive failed (why: null when unknown); the
//                                           loop ends
//   void leaving()                          the loop has ended, the socket is still open
//   void closed(const char* why)            the socket is closed (why: the close's failure)
// The client (src/net/syncudp.hpp): receiveWaiting, waitForDatagram, scratch, scratchBytes,
// close.
#pragma once

#include <sys/socket.h>
#include <sys/uio.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>

#include "base/RateLimitedReport.hpp"
#include "net/ReceiveCounters.hpp"

namespace UDP {

// Datagrams one pass receives at most: a pass costs one system call however many came,
// and a batch is a tenth of a millisecond at the radar's highest rates.
constexpr unsigned ReceiveBatch = 32;

// Where the next datagrams land: `count` slots of the sink's slotBytes, one after another.
// With count 0, `full` tells a queue that holds its capacity from one that got no memory.
struct ReceiveRoom {
    unsigned char* first = nullptr;
    std::size_t count = 0;
    bool full = false;
};

template <typename Client, typename Sink>
class ReceiveLoop {
public:
    ReceiveLoop(Client& client, Sink& sink, ReceiveCounters& counters, const std::atomic<bool>& stop)
        : client_(client), sink_(sink), counters_(counters), stop_(stop) {}

    // Worker thread body: receives until `stop` is raised or the sink ends the loop, then
    // keeps the kernel's drop count and closes the socket. Nothing escapes it.
    void run() noexcept {
        try {
            receiveUntilStopped();
        } catch (const std::exception& e) {
            sink_.failed(e.what());
        } catch (...) {
            sink_.failed(nullptr);
        }
        sink_.leaving();
        counters_.keepKernelDrops();
        try {
            client_.close();
        } catch (const std::exception& e) {
            sink_.closed(e.what());
            return;
        } catch (...) {
            sink_.closed("unknown error");
            return;
        }
        sink_.closed(nullptr);
    }

private:
    void receiveUntilStopped() {
        constexpr std::size_t stride = Sink::slotBytes;
        while (!stop_.load()) {
            const ReceiveRoom room = sink_.room(ReceiveBatch);
            if (room.count == 0) {
                if (!receiveWithoutRoom(room.full)) return;
                continue;
            }
            const unsigned wanted = static_cast<unsigned>(room.count < ReceiveBatch ? room.count : ReceiveBatch);
            for (unsigned k = 0; k < wanted; ++k) aim(k, room.first + k * stride, stride);
            const unsigned got = client_.receiveWaiting(messages_, wanted);
            if (got == 0) {
                if (!client_.waitForDatagram() && !sink_.quiet()) return;
                continue;
            }
            const std::int64_t arrived = counted(got);
            std::size_t kept = 0;
            for (unsigned k = 0; k < got; ++k) {
                const std::size_t length = messages_[k].msg_len;
                if (!sink_.goodLength(length)) {
                    droppedForLength(length);
                    continue;
                }
                unsigned char* slot = room.first + kept * stride;
                if (kept != k) std::memmove(slot, room.first + k * stride, stride);
                sink_.accepted(slot, length);
                ++kept;
            }
            if (kept != 0) {
                sink_.publish(kept, arrived);
                ReceiveCounters::bump(counters_.datagramsAccepted, kept);
            }
        }
    }

    // No slot to receive into (`full`: the queue is full; else no memory): one datagram into
    // the client's buffer, counted. False when the loop ends.
    bool receiveWithoutRoom(bool full) {
        aim(0, client_.scratch(), Client::scratchBytes());
        if (client_.receiveWaiting(messages_, 1) == 0) return client_.waitForDatagram() || sink_.quiet();
        (void)counted(1);
        const std::size_t length = messages_[0].msg_len;
        if (!sink_.goodLength(length)) {
            droppedForLength(length);
            return true;
        }
        const std::size_t kept = length < Client::scratchBytes() ? length : Client::scratchBytes();
        if (!full) {
            ReceiveCounters::bump(counters_.droppedNoMemory);
            sink_.noMemory(client_.scratch(), kept);
            return true;
        }
        ReceiveCounters::bump(counters_.droppedQueueFull);
        return sink_.full(client_.scratch(), kept);
    }

    void aim(unsigned k, unsigned char* where, std::size_t bytes) {
        vectors_[k].iov_base = where;
        vectors_[k].iov_len = bytes;
        std::memset(&messages_[k], 0, sizeof messages_[k]);
        messages_[k].msg_hdr.msg_iov = &vectors_[k];
        messages_[k].msg_hdr.msg_iovlen = 1;
    }

    // Received and when: one clock read for the whole batch.
    std::int64_t counted(unsigned datagrams) {
        ReceiveCounters::bump(counters_.datagramsReceived, datagrams);
        const std::int64_t now = ReceiveCounters::steadyNanos();
        counters_.lastDatagramNanos.store(now, std::memory_order_relaxed);
        return now;
    }

    void droppedForLength(std::size_t length) {
        counters_.lastWrongLength.store(length, std::memory_order_relaxed);
        ReceiveCounters::bump(counters_.droppedLength);
        std::uint64_t notPrinted = 0;
        // An empty datagram has no length to report: it never takes a line's turn, nor
        // counts among the lines not shown.
        const bool due = length != 0 && lengthReport_.due(notPrinted);
        sink_.wrongLength(length, due, notPrinted);
    }

    Client& client_;
    Sink& sink_;
    ReceiveCounters& counters_;
    const std::atomic<bool>& stop_;
    corvid::base::RateLimitedReport lengthReport_;
    ::mmsghdr messages_[ReceiveBatch];
    ::iovec vectors_[ReceiveBatch];
};

// The loop for `client`, `sink` and `counters`, run on the calling thread until `stop`.
template <typename Client, typename Sink>
void receiveUntilStopped(Client& client, Sink& sink, ReceiveCounters& counters, const std::atomic<bool>& stop) noexcept {
    ReceiveLoop<Client, Sink>(client, sink, counters, stop).run();
}

}  // namespace UDP
