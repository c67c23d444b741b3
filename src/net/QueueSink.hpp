// The part of a receive loop's sink (src/net/ReceiveLoop.hpp) that both builds of pulsetap
// share: datagrams land in the free slots of the module's counted queue
// (src/base/CountedQueue.hpp) and a batch of good ones is published there at once. Each
// build adds what is its own (what a good datagram is, what it does with one, its lines).
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/CountedQueue.hpp"
#include "net/ReceiveLoop.hpp"

namespace UDP {

template <typename Slot>
class QueueSink {
public:
    static constexpr std::size_t slotBytes = sizeof(Slot);

    explicit QueueSink(corvid::base::CountedQueue<Slot>& queue) : queue_(queue) {}

    // No room (count 0) when the queue holds its capacity or no block could be had.
    ReceiveRoom room(std::size_t wanted) {
        const typename corvid::base::CountedQueue<Slot>::Room free = queue_.room(wanted);
        return ReceiveRoom{reinterpret_cast<unsigned char*>(free.first), free.count};
    }

    void publish(std::size_t count, std::int64_t arrived) { queue_.publish(count, arrived); }

protected:
    corvid::base::CountedQueue<Slot>& queue_;
};

}  // namespace UDP
