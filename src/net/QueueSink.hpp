// The part of a receive loop's sink (src/net/ReceiveLoop.hpp) that both builds of pulsetap
// share: datagrams land in the free slots of the module's counted queue
// (src/base/CountedQueue.hpp) and a batch of good ones is published there at once; a queue
// that gets no memory for its next block is said (rate-limited) and so is the end of such a
// spell; a halt is kept as the worker's reason (src/net/CollectionHalt.hpp) and then told to
// the queue, so that a waiting request returns at once. Each build adds what is its own
// (what a good datagram is, what it does with one, its lines).
//
// Worker thread only, as every sink.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/CountedQueue.hpp"
#include "base/Messages.hpp"
#include "base/RateLimitedReport.hpp"
#include "net/ReceiveCounters.hpp"
#include "net/ReceiveLoop.hpp"

namespace UDP {

template <typename Slot, typename Queue = corvid::base::CountedQueue<Slot>>
class QueueSink {
public:
    static constexpr std::size_t slotBytes = sizeof(Slot);

    // `counters`: the loop's (their halt and droppedNoMemory); `prefix` begins each line
    // ("(packetcollector) ", "[pulsetap] "); `records` names what is queued ("packets").
    QueueSink(Queue& queue, ReceiveCounters& counters, const corvid::base::Messages& messages, const char* prefix,
              const char* records)
        : queue_(queue), messages_(messages), counters_(counters), prefix_(prefix), records_(records) {}

    // No room (count 0) when the queue holds its capacity (full) or no block could be had.
    ReceiveRoom room(std::size_t wanted) {
        const typename Queue::Room free = queue_.room(wanted);
        if (free.count == 0 && !free.full)
            noBlock();
        else if (free.count != 0 && shortOfMemory_)
            blockAgain();
        return ReceiveRoom{reinterpret_cast<unsigned char*>(free.first), free.count, free.full};
    }

    void publish(std::size_t count, std::int64_t arrived) { queue_.publish(count, arrived); }

    // A good datagram dropped for want of memory: the loop counted it; nothing more here.
    void noMemory(const unsigned char*, std::size_t) {}

protected:
    // As the sink ends the loop on a full queue, or on a failed receive (`why`: null when
    // unknown): the reason first, then the queue learns that its producer has ended.
    void haltOnFullQueue() {
        counters_.halt.queueFull(queue_.capacity());
        queue_.producerEnded();
    }
    void haltOnFailure(const char* why) {
        counters_.halt.receiveFailed(why);
        queue_.producerEnded();
    }

    Queue& queue_;
    const corvid::base::Messages& messages_;

private:
    // A warning at the first failed block of a spell and at most once a second after it:
    // each pass without room asks again, as often as datagrams come.
    void noBlock() {
        shortOfMemory_ = true;
        std::uint64_t notPrinted = 0;
        if (!noMemoryReport_.due(notPrinted)) return;
        messages_.warn(corvid::base::Stream::err,
                       "%sno memory for the next queue block (%zu bytes asked): %s are dropped (droppedNoMemory) "
                       "until one can be had\n",
                       prefix_, queue_.blocks().blockBytes(), records_);
    }
    void blockAgain() {
        shortOfMemory_ = false;
        messages_.warn(corvid::base::Stream::err, "%sa queue block could be had again: %llu %s dropped for want of "
                       "memory since START\n",
                       prefix_, static_cast<unsigned long long>(counters_.droppedNoMemory.load(std::memory_order_relaxed)),
                       records_);
    }

    ReceiveCounters& counters_;
    const char* const prefix_;
    const char* const records_;
    bool shortOfMemory_ = false;
    corvid::base::RateLimitedReport noMemoryReport_;
};

}  // namespace UDP
