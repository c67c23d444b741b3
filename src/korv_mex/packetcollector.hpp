// corvid::sdr::PacketCollector<T>: turns fixed-size UDP datagrams into a queue of whole
// records, on one listener thread.
//
// Design: two threads. The control thread (the MATLAB thread running a pulsetap command)
// calls the constructor, start, getPacket, consumePacket, getQueueSize, stop and the
// destructor. The listener thread runs listenLoop and nothing else.
//  - client: the control thread sets it up inside start (setAddr, listen); from the
//    listener's creation on only the listener touches it (recvFrom, and close as its last
//    act). stop and the destructor join the listener before the client can go.
//  - queue: single producer (the listener), single consumer (the control thread: peek/pop,
//    draining after the join); src/base/ReadyBlockQueue.hpp. It holds blocks of 1024
//    packets; the listener only ever moves to a block the control thread made ready
//    (mapped and touched) at start or in its pops, so a growing backlog costs the listener
//    no allocation and no page fault. Only when no ready block is left (a consumer that
//    stopped asking) does the listener map one itself, as a queue growing on demand would;
//    it never waits for the consumer. Blocks hold whole packets; the exact limit of
//    `capacity` packets is kept by `queued`.
//  - queued: packets waiting; the listener adds one after each enqueue, the control thread
//    takes one off after each removal. It is never below the true count, so the listener's
//    full test never lets more than `capacity` packets wait. The consumer reads it before
//    it touches a slot, so each slot's bytes are published by a sequentially consistent
//    atomic as well as by the queue's own release and acquire.
//  - done: sequentially consistent stop flag. The control thread clears it in start and
//    sets it in stop; the listener sets it itself on a full queue or a socket error, then
//    ends. The listener reads it at the top of every pass and after every empty receive,
//    so it notices a stop within one receive wait (100 ms).
//  - arrivals: the listener posts it after counting each packet; a consumer that found the
//    queue empty waits on it (src/base/ArrivalSignal.hpp) instead of spinning.
//  - counters (CollectorCounters): the listener is the only writer of its atomics; see
//    that header. Each queued packet carries its arrival time (the listener's one clock
//    read per datagram) as its queue stamp, for the age of the backlog.
//  - The listener catches everything: a receive or close error is reported on standard
//    error with the "(packetcollector) " prefix and ends the listener as a stop would.
//  - messages: the module's (src/base/Messages.hpp), which outlives the collector; both
//    threads print through it. Progress lines are notes, loss and failure lines warnings.
#pragma once

#include <atomic>
#include <boost/asio/ip/address.hpp>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>

#include "base/ArrivalSignal.hpp"
#include "base/Messages.hpp"
#include "base/ReadyBlockQueue.hpp"
#include "base/ReturnFreedMemory.hpp"
#include "korv_mex/collectorcounters.hpp"
#include "base/RateLimitedReport.hpp"
#include "net/KernelDrops.hpp"
#include "net/syncudp.hpp"

namespace corvid {
namespace sdr {

// One queue slot: a T built straight from the datagram's bytes (memcpy, no cast of the
// receive buffer, which has no alignment of its own), so a packet is copied once on entry.
template <typename T>
struct PacketSlot {
    PacketSlot() = default;
    explicit PacketSlot(const void* bytes) { std::memcpy(static_cast<void*>(&value), bytes, sizeof(T)); }
    T value;
};

template <typename T>
class PacketCollector {
    static_assert(std::is_trivially_copyable<T>::value, "a datagram is copied into T as raw bytes");

public:
    // Made at every START and holding the client's 2 MiB receive buffer: each collector is a
    // mapping of its own (src/base/ReturnFreedMemory.hpp), so that STOP gives it back
    // whatever the host's allocator does meanwhile.
    static void* operator new(std::size_t bytes) { return returnfreed::mapOwn(bytes); }
    static void* operator new(std::size_t bytes, std::align_val_t) { return returnfreed::mapOwn(bytes); }
    static void operator delete(void* object, std::size_t bytes) noexcept { returnfreed::unmapOwn(object, bytes); }
    static void operator delete(void* object, std::size_t bytes, std::align_val_t) noexcept {
        returnfreed::unmapOwn(object, bytes);
    }

    // 2^20 packets: at 30,000 packets/s about 35 s of backlog before collection stops.
    static constexpr std::size_t defaultCapacity = std::size_t(1) << 20;
    // Elements per queue block (about 28 MB of TarnPacket); a consumer that keeps up goes
    // round the first block and the ready ones. Blocks are made as a backlog needs them:
    // reserving all 2^20 slots up front (29 GB for TarnPacket) would be charged in full to
    // every child the host forks while acquisition runs, and fork() fails under the
    // kernel's overcommit check.
    static constexpr std::size_t blockElements = 1024;
    using Queue = base::ReadyBlockQueue<PacketSlot<T>>;

    // Control thread. Opens no socket and starts no thread; maps and touches the queue's
    // first block (std::bad_alloc when it cannot). `messages` (the module's) must outlive
    // the collector; without one the collector prints every line.
    PacketCollector(const std::string& addr, std::uint32_t portno, std::size_t capacity = defaultCapacity,
                    const base::Messages& messages = loudMessages())
        : address(addr),
          port(portno),
          queue(new Queue(capacity, blockElements)),
          messages_(messages),
          capacity_(capacity) {
        messages_.note(base::Stream::err, "\n\n(packetcollector) new collector for: %s:%u\n", address.c_str(),
                       static_cast<unsigned>(port));
        messages_.note(base::Stream::err, "(packetcollector) new queue?\n");
    }

    PacketCollector(const PacketCollector&) = delete;
    PacketCollector& operator=(const PacketCollector&) = delete;

    // Control thread. A listener still running is stopped and joined at once (within one
    // receive wait, no sleeps, no messages), so that no thread outlives its collector.
    ~PacketCollector() {
        if (consumer_thread) {
            done = true;
            consumer_thread->join();
        }
        delete queue;
    }

    // Control thread. Makes the queue's spare blocks ready, joins the group when the address
    // is an IPv4 multicast address, starts the listener and sleeps 250 ms. Throws the
    // client's errors (the listener is then not started). Call once.
    bool start() {
        done = false;
        (void)queue->tend();  // fewer when memory is short: the listener then maps its own
        messages_.note(base::Stream::err, "(packetcollector) listener starting %s:%u\n", address.c_str(),
                       static_cast<unsigned>(port));
        if (isMulticastGroup(address)) client.useMulticast();
        client.setAddr(address, static_cast<std::int16_t>(port & 0xFFFFu));
        client.listen();
        counters.socketInode = UDP::socketInode(client.descriptor());
        counters.receiveBufferBytes = client.grantedReceiveBufferBytes();
        consumer_thread.reset(new std::thread(&PacketCollector::listenLoop, this));
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        return true;
    }

    // Control thread, after start. Stops and joins the listener, drops what is queued and
    // deletes the thread; takes a little over one second (two 500 ms sleeps).
    bool stop() {
        messages_.note(base::Stream::err, "(packetcollector) trying to stop\n");
        done = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        messages_.note(base::Stream::err, "(packetcollector) slept\n");
        if (consumer_thread) consumer_thread->join();
        messages_.note(base::Stream::err, "(packetcollector) joined with consumer thread\n");
        queued.fetch_sub(queue->dropAll());
        messages_.note(base::Stream::err, "(packetcollector) joining thread\n");
        consumer_thread.reset();
        messages_.note(base::Stream::err, "(packetcollector) deleting thread\n");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        return true;
    }

    // Control thread. Never waits. Copies the oldest packet into `packet` and removes it;
    // false (packet untouched) when none is queued. The removal may make a spare block
    // ready for the listener (a few milliseconds) when fewer than two are.
    bool getPacket(T& packet) {
        if (queued.load() == 0) return false;
        const PacketSlot<T>* front = queue->peek();
        if (!front) return false;
        std::memcpy(static_cast<void*>(&packet), &front->value, sizeof(T));
        queue->pop();
        queued.fetch_sub(1);
        return true;
    }

    // Control thread. Like getPacket, but hands the oldest packet to `use` where it lies in
    // the queue, then removes it: one copy fewer for callers that only read parts of it.
    // `use` must not throw.
    template <typename Use>
    bool consumePacket(Use&& use) {
        if (queued.load() == 0) return false;
        const PacketSlot<T>* front = queue->peek();
        if (!front) return false;
        use(static_cast<const T&>(front->value));
        queue->pop();
        queued.fetch_sub(1);
        return true;
    }

    // Control thread. Packets waiting (exact while the listener is not enqueuing).
    std::size_t getQueueSize() const { return queued.load(); }

    // Control thread. Never waits. The steady-clock time (ns) at which the oldest queued
    // packet was received; false when none is queued.
    bool oldestArrivalNanos(std::int64_t& nanos) {
        if (queued.load() == 0) return false;
        return queue->oldestStamp(nanos);
    }

    // Control thread, while the listener runs or not. Drops every packet queued at the call
    // (those the listener queues meanwhile stay), counts them in counters.droppedSkipped and
    // returns how many; `oldestNanos` gets the oldest one's arrival time when there was one.
    // Never waits; the blocks it empties become spares or go back to the system.
    std::size_t dropBacklog(std::int64_t& oldestNanos) {
        const std::size_t backlog = queued.load();  // each of these is already in the queue
        if (backlog == 0 || !queue->oldestStamp(oldestNanos)) return 0;
        const std::size_t dropped = queue->dropOldest(backlog);
        queued.fetch_sub(dropped);
        counters.droppedSkipped += dropped;
        return dropped;
    }

    // Control thread. Waits, without holding the core beyond a short spin, until a packet
    // is queued or `limit` has passed; true when one is there. Never allocates.
    bool waitForPacket(std::chrono::steady_clock::duration limit) {
        return arrivals.waitFor([this] { return queued.load() > 0; }, limit);
    }

    std::size_t getCapacity() const { return capacity_; }

    // Control thread. The socket's kernel drop count: live while the socket is open, else
    // the figure the listener read just before it closed it; 0 when neither is known.
    std::int64_t kernelDrops() const {
        std::int64_t drops = counters.kernelDropsAtClose.load();
        if (drops >= 0) return drops;
        drops = UDP::kernelDropsForInode(counters.socketInode);
        if (drops >= 0) return drops;
        drops = counters.kernelDropsAtClose.load();  // closed between the two reads
        return drops >= 0 ? drops : 0;
    }

    // Multicast is chosen by address class (224.0.0.0/4), never by the text: 10.0.224.1 is
    // a unicast address, and 239.1.2.3 is a group that must be joined.
    static bool isMulticastGroup(const std::string& text) {
        boost::system::error_code ec;
        const auto parsed = boost::asio::ip::make_address(text, ec);
        return !ec && parsed.is_v4() && parsed.is_multicast();
    }

    std::string address;
    std::uint32_t port;
    std::atomic<bool> done{false};
    UDP::SyncClient client;
    std::unique_ptr<std::thread> consumer_thread;
    Queue* queue;
    CollectorCounters counters;

private:
    // Listener thread body: nothing escapes it.
    void listenLoop() {
        messages_.note(base::Stream::err, "(packetcollector) consumer_thread starting \n");
        try {
            receiveUntilDone();
        } catch (const std::exception& e) {
            messages_.warn(base::Stream::err, "(packetcollector) receive failed, listener ends: %s\n", e.what());
            done = true;
        } catch (...) {
            messages_.warn(base::Stream::err, "(packetcollector) receive failed, listener ends\n");
            done = true;
        }
        messages_.note(base::Stream::err, "(packetcollector) listener exiting? %d \n", done.load() ? 1 : 0);
        const std::int64_t kernelDrops = UDP::kernelDropsForInode(counters.socketInode);
        counters.kernelDropsAtClose.store(kernelDrops < 0 ? 0 : kernelDrops);
        try {
            client.close();
        } catch (const std::exception& e) {
            messages_.warn(base::Stream::err, "(packetcollector) close failed: %s\n", e.what());
        } catch (...) {
            messages_.warn(base::Stream::err, "(packetcollector) close failed\n");
        }
    }

    void receiveUntilDone() {
        std::uint64_t emptySeen = 0;
        while (!done) {
            void* payload = nullptr;
            const std::size_t length = client.recvFrom(payload);
            // Empty datagrams the client dropped during that wait: received, wrong length.
            const std::uint64_t empty = client.emptyDatagramsDropped() - emptySeen;
            if (empty != 0) {
                emptySeen += empty;
                CollectorCounters::bump(counters.datagramsReceived, empty);
                CollectorCounters::bump(counters.droppedLength, empty);
                counters.lastDatagramNanos.store(CollectorCounters::steadyNanos(), std::memory_order_relaxed);
            }
            if (length == 0) {
                // Only a wait that brought nothing pauses; a datagram never does.
                std::this_thread::sleep_for(std::chrono::microseconds(1));
                continue;
            }
            CollectorCounters::bump(counters.datagramsReceived);
            const std::int64_t arrived = CollectorCounters::steadyNanos();  // the one clock read per datagram
            counters.lastDatagramNanos.store(arrived, std::memory_order_relaxed);
            if (length == sizeof(T) && payload) {
                if (!enqueue(payload, arrived)) {
                    CollectorCounters::bump(counters.droppedQueueFull);
                    messages_.warn(base::Stream::err, "(packetcollector) ooops\n");
                    done = true;
                    messages_.warn(base::Stream::err, "(packetcollector) Error -- queue full.\n");
                } else {
                    const std::size_t level = queued.fetch_add(1) + 1;
                    arrivals.recordQueued();  // after the count: a parked consumer finds it
                    CollectorCounters::bump(counters.datagramsAccepted);
                    counters.raiseHighWater(level);
                    std::uint32_t sequenceNumber;
                    static_assert(sizeof(T) >= 8, "a packet begins with its header");
                    std::memcpy(&sequenceNumber, static_cast<const unsigned char*>(payload) + sequenceOffset,
                                sizeof sequenceNumber);
                    counters.packetNumbered(sequenceNumber);
                }
            } else {
                // Dropped and counted; straight back to the socket. The line is printed at
                // most once a second, so a flood cannot slow the listener through the terminal.
                CollectorCounters::bump(counters.droppedLength);
                std::uint64_t notPrinted = 0;
                if (mismatchReport.due(notPrinted)) {
                    if (notPrinted == 0)
                        messages_.warn(base::Stream::out,
                                       "\r(packetcollector) packet mismatch?  Expected %zu and received %zu",
                                       sizeof(T), length);
                    else
                        messages_.warn(base::Stream::out,
                                       "\r(packetcollector) packet mismatch?  Expected %zu and received %zu"
                                       " (%llu more not shown)",
                                       sizeof(T), length, static_cast<unsigned long long>(notPrinted));
                }
            }
        }
    }

    // Listener. False when `capacity` packets wait or no block can be had. The listener moves
    // to a ready block when its block is full and maps one itself only when none is ready.
    bool enqueue(const void* payload, std::int64_t arrivedNanos) {
        if (queued.load() >= capacity_) return false;
        return queue->emplaceStamped(arrivedNanos, payload);
    }

    // Where a record keeps its 32-bit sequence number: the radar's packets (TarnHeader) put
    // it after their 4-byte sync word.
    static constexpr std::size_t sequenceOffset = 4;

    // The messages of a collector made without a module (tests): every line printed.
    static const base::Messages& loudMessages() {
        static const base::Messages loud(false);
        return loud;
    }

    const base::Messages& messages_;
    std::atomic<std::size_t> queued{0};
    base::ArrivalSignal arrivals;  // the listener posts, a waiting consumer sleeps on it
    const std::size_t capacity_;
    ratelimit::RateLimitedReport mismatchReport;  // listener only
};

}  // namespace sdr
}  // namespace corvid
