// corvid::sdr::PacketCollector<T>: turns fixed-size UDP datagrams into a queue of whole
// records, on one listener thread.
//
// Design: the control thread (the MATLAB thread running a pulsetap command) calls the
// constructor, start, restart, stop and the destructor, and is the queue's single
// consumer: the acquisition commands take packets from `queue` in place, and getQueueSize
// counts them. getPacket, the collector's copy-out take, belongs to the same thread (the
// tests and the benchmarks call it; the module does not). The listener thread runs the
// receive loop (src/net/ReceiveLoop.hpp) with the collector's sink and nothing else; the
// queue's own tending thread keeps its next blocks ready (src/base/CountedQueue.hpp).
//  - client, done, consumer_thread, counters: the listener's life is the collector's
//    `worker` (src/net/Worker.hpp): start has it set up the client and listen (closing the
//    socket again when that fails), count afresh and start the listener; stop has it raise
//    `done`, pause and join. From the listener's creation on only the listener touches the
//    client (its receives, and close as its last act). stop and the destructor join the
//    listener before the client can go.
//  - queue: single producer (the listener: room and publish, a batch of datagrams received
//    straight into its slots), single consumer (the control thread: the acquisition
//    commands, getPacket, the drain after the join). It holds at most `capacity` packets
//    in blocks of 1024 (fewer for a small capacity); start starts its tending thread before
//    the listener, so a backlog that grows while no request runs finds its blocks mapped and
//    touched. stop and the destructor stop the tending thread after the join.
//  - done: sequentially consistent stop flag. The control thread clears it in start and
//    restart and sets it in stop; the listener sets it itself on a full queue or a socket
//    error, keeps the reason (counters.halt), tells the queue that its producer ended (so a
//    waiting request returns at once) and ends: collection has halted, and what is queued
//    stays. restart joins that listener and starts a new one on the same socket settings
//    and the same queue. The loop reads `done` at the top of every pass, so the listener
//    notices a stop within one receive wait (100 ms).
//  - counters (UDP::ReceiveCounters, the loop's) and sequence (SequenceCounters, the sink's):
//    the listener is the only writer of their atomics. Each queued packet carries its
//    batch's arrival time as its queue stamp, for the age of the backlog.
//  - Nothing escapes the listener: a receive or close error is reported on standard error
//    with the "(packetcollector) " prefix and ends the listener as a stop would. A queue
//    block that cannot be mapped is no halt: the packets that find no room are dropped and
//    counted (droppedNoMemory) until a block can be had (src/net/QueueSink.hpp).
//  - messages: the module's (src/base/Messages.hpp), which outlives the collector; both
//    threads print through it. Progress lines are notes, loss and failure lines warnings.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>

#include "base/CountedQueue.hpp"
#include "base/Messages.hpp"
#include "base/ReturnFreedMemory.hpp"
#include "korv_mex/sequencecounters.hpp"
#include "net/QueueSink.hpp"
#include "net/ReceiveCounters.hpp"
#include "net/ReceiveLoop.hpp"
#include "net/Worker.hpp"
#include "net/syncudp.hpp"

namespace corvid {
namespace sdr {

// One queue slot: a T, received into in place as the datagram's bytes (T is trivially
// copyable, and the slot has T's alignment).
template <typename T>
struct PacketSlot {
    T value;
};

template <typename T>
class PacketCollector {
    static_assert(std::is_trivially_copyable<T>::value, "a datagram is copied into T as raw bytes");
    static_assert(sizeof(PacketSlot<T>) == sizeof(T), "a slot holds exactly one datagram's bytes");

public:
    // Made at every START and holding the client's 2 MiB receive buffer: each collector is a
    // mapping of its own (src/base/ReturnFreedMemory.hpp), so that STOP gives it back
    // whatever the host's allocator does meanwhile.
    static void* operator new(std::size_t bytes) { return corvid::base::mapOwn(bytes); }
    static void* operator new(std::size_t bytes, std::align_val_t) { return corvid::base::mapOwn(bytes); }
    static void operator delete(void* object, std::size_t bytes) noexcept { corvid::base::unmapOwn(object, bytes); }
    static void operator delete(void* object, std::size_t bytes, std::align_val_t) noexcept {
        corvid::base::unmapOwn(object, bytes);
    }

    // 2^20 packets: at 30,000 packets/s about 35 s of backlog before collection stops.
    static constexpr std::size_t defaultCapacity = std::size_t(1) << 20;
    // Elements per queue block (about 28 MB of TarnPacket); a consumer that keeps up goes
    // round the first block and the ready ones. Blocks are made as a backlog needs them:
    // reserving all 2^20 slots up front (29 GB for TarnPacket) would be charged in full to
    // every child the host forks while acquisition runs, and fork() fails under the
    // kernel's overcommit check.
    static constexpr std::size_t blockElements = 1024;
    using Queue = base::CountedQueue<PacketSlot<T>>;

    // START's pause once the listener runs: it is receiving before START returns.
    static constexpr std::chrono::milliseconds startSettle{250};
    // STOP's two pauses: the first gives the listener its receive wait to see `done` and
    // print its last line before the join, the second ends STOP a second after it began.
    static constexpr std::chrono::milliseconds stopPause = UDP::Worker<UDP::SyncClient>::stopPause;
    // After a receive wait that brought nothing, the listener gives the core away this long
    // before it waits again.
    static constexpr std::chrono::microseconds quietPause{1};

    // Control thread. Opens no socket and starts no thread; maps and touches the queue's
    // first block (std::bad_alloc when it cannot). `messages` (the module's) must outlive
    // the collector; without one the collector prints every line.
    PacketCollector(const std::string& addr, std::uint32_t portno, std::size_t capacity = defaultCapacity,
                    const base::Messages& messages = loudMessages())
        : address(addr), port(portno), queue(new Queue(capacity, blockElements)), messages_(messages) {
        messages_.note(base::Stream::err, "\n\n(packetcollector) new collector for: %s:%u\n", address.c_str(),
                       static_cast<unsigned>(port));
        messages_.note(base::Stream::err, "(packetcollector) new queue?\n");
    }

    PacketCollector(const PacketCollector&) = delete;
    PacketCollector& operator=(const PacketCollector&) = delete;

    // Control thread. A listener still running is stopped and joined at once (within one
    // receive wait, no sleeps, no messages), then the tending thread, so that no thread
    // outlives its collector.
    ~PacketCollector() {
        worker.end();
        queue->stopTending();
    }

    // Control thread. Makes the queue's spare blocks ready and starts its tending thread,
    // joins the group when the address is an IPv4 multicast group, starts the listener and
    // pauses startSettle. Throws the client's errors (the listener is then not started) and
    // std::system_error when a thread cannot be started. Call once.
    bool start() {
        (void)queue->startTending();  // fewer ready when memory is short: the listener then maps its own
        messages_.note(base::Stream::err, "(packetcollector) listener starting %s:%u\n", address.c_str(),
                       static_cast<unsigned>(port));
        worker.listen(address, port, card);
        worker.countAfresh();
        worker.start([this]() noexcept { listen(); }, startSettle);
        return true;
    }

    // Anyone. The listener stopped collecting by itself (full queue, failed receive); what
    // it queued before stays. counters.halt says why.
    bool halted() const { return queue->producerHasEnded(); }

    // Control thread, once halted(), with the queue emptied as the caller wants it: joins
    // the ended listener and starts a new one on the same address, port and options, into
    // the same queue, its counters going on. Receiving from the return on (the socket is
    // bound), so no pause. Throws the client's errors and std::system_error when no thread
    // can be started; the collector then stays halted, its socket closed.
    void restart() {
        worker.listenAgain();  // a socket that cannot be opened again: still halted, as before
        // The numbering starts afresh with the new listener: what the radar sent while
        // nobody listened is no gap in what arrived (the halt itself is counted).
        sequence.haveSequence = false;
        queue->producerResumed();
        try {
            worker.start([this]() noexcept { receive(); });  // without START's line
        } catch (const std::exception& e) {
            // No listener: halted again, for this reason (the worker closed the socket).
            counters.halt.receiveFailed(e.what());
            queue->producerEnded();
            throw;
        }
    }

    // Control thread, after start. Stops and joins the listener and the tending thread,
    // drops what is queued and deletes the thread; takes a little over one second (two
    // stopPause pauses).
    bool stop() {
        messages_.note(base::Stream::err, "(packetcollector) trying to stop\n");
        worker.askToStop(stopPause);
        messages_.note(base::Stream::err, "(packetcollector) slept\n");
        worker.join();
        queue->stopTending();
        messages_.note(base::Stream::err, "(packetcollector) joined with consumer thread\n");
        (void)queue->dropAll();
        messages_.note(base::Stream::err, "(packetcollector) joining thread\n");
        worker.release();
        messages_.note(base::Stream::err, "(packetcollector) deleting thread\n");
        std::this_thread::sleep_for(stopPause);
        return true;
    }

    // Control thread. The documented copy-out take: copies the oldest packet into `packet`
    // and removes it; false (packet untouched) when none is queued. Never waits.
    bool getPacket(T& packet) {
        const PacketSlot<T>* front = queue->front();
        if (!front) return false;
        std::memcpy(static_cast<void*>(&packet), &front->value, sizeof(T));
        queue->pop();
        return true;
    }

    // Control thread. Packets waiting (exact while the listener is not publishing).
    std::size_t getQueueSize() const { return queue->size(); }

    std::string address;
    std::uint32_t port;
    // The card a multicast START joins the group on (its kernel index); 0: the routing
    // table's choice.
    unsigned card = 0;
    // The listener's stop flag and handle, created, joined and deleted by `worker` alone.
    std::atomic<bool> done{false};
    UDP::SyncClient client;
    std::unique_ptr<std::thread> consumer_thread;
    std::unique_ptr<Queue> queue;
    UDP::ReceiveCounters counters;
    SequenceCounters sequence;

private:
    // The receive loop's sink: datagrams land in the queue's slots; a packet is exactly one
    // T long and is numbered at its bytes 4..7 (TarnHeader: after the 4-byte sync word).
    class Sink : public UDP::QueueSink<PacketSlot<T>> {
    public:
        explicit Sink(PacketCollector& collector)
            : UDP::QueueSink<PacketSlot<T>>(*collector.queue, collector.counters, collector.messages_,
                                            "(packetcollector) ", "packets"),
              c_(collector) {}

        static bool goodLength(std::size_t length) { return length == sizeof(T); }

        void accepted(unsigned char* slot, std::size_t) {
            static_assert(sizeof(T) >= sequenceOffset + 4, "a packet begins with its header");
            std::uint32_t sequenceNumber;
            std::memcpy(&sequenceNumber, slot + sequenceOffset, sizeof sequenceNumber);
            c_.sequence.packetNumbered(sequenceNumber);
        }

        // The line is printed at most once a second, so a flood cannot slow the listener
        // through the terminal; an empty datagram has no length to report. It ends its line,
        // so the next line of the session never runs on from it.
        void wrongLength(std::size_t length, bool due, std::uint64_t notPrinted) {
            if (!due || length == 0) return;
            if (notPrinted == 0)
                c_.messages_.warn(base::Stream::out,
                                  "\r(packetcollector) packet mismatch?  Expected %zu and received %zu\n", sizeof(T),
                                  length);
            else
                c_.messages_.warn(base::Stream::out,
                                  "\r(packetcollector) packet mismatch?  Expected %zu and received %zu"
                                  " (%llu more not shown)\n",
                                  sizeof(T), length, static_cast<unsigned long long>(notPrinted));
        }

        // A full queue halts collection (until restart); what is queued stays.
        bool full(const unsigned char*, std::size_t) {
            c_.messages_.warn(base::Stream::err, "(packetcollector) ooops\n");
            c_.done = true;
            c_.messages_.warn(base::Stream::err, "(packetcollector) Error -- queue full.\n");
            this->haltOnFullQueue();
            return false;
        }

        static bool quiet() {
            std::this_thread::sleep_for(quietPause);
            return true;
        }

        void failed(const char* why) {
            if (why)
                c_.messages_.warn(base::Stream::err, "(packetcollector) receive failed, listener ends: %s\n", why);
            else
                c_.messages_.warn(base::Stream::err, "(packetcollector) receive failed, listener ends\n");
            c_.done = true;
            this->haltOnFailure(why);
        }

        void leaving() {
            c_.messages_.note(base::Stream::err, "(packetcollector) listener exiting? %d \n", c_.done.load() ? 1 : 0);
        }

        void closed(const char* why) {
            if (why) c_.messages_.warn(base::Stream::err, "(packetcollector) close failed: %s\n", why);
        }

    private:
        static constexpr std::size_t sequenceOffset = 4;
        PacketCollector& c_;
    };

    // Listener thread body: nothing escapes it.
    void listen() noexcept {
        messages_.note(base::Stream::err, "(packetcollector) consumer_thread starting \n");
        receive();
    }
    void receive() noexcept {
        Sink sink(*this);
        UDP::receiveUntilStopped(client, sink, counters, done);
    }

    // The messages of a collector made without a module (tests): every line printed.
    static const base::Messages& loudMessages() {
        static const base::Messages loud(false);
        return loud;
    }

    const base::Messages& messages_;
    // The listener's life: set-up, listen or close, counters, thread, stop and join.
    UDP::Worker<UDP::SyncClient> worker{client, counters, done, consumer_thread};
};

}  // namespace sdr
}  // namespace corvid
