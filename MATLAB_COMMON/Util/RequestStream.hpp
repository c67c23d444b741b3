// One request's view of the datagram queue: hands out datagrams in stream order, waits for
// them until the request's quiet time adds up to its limit (steady clock,
// src/base/QuietDeadline) or the host has an interrupt pending,
// and at the end keeps the last datagram it took as the module's `pack`, where the next
// request goes on. It waits on the producer's arrival signal (a short spin, then asleep:
// src/base/ArrivalSignal.hpp), so a waiting request holds no core.
//
// MATLAB thread only (the queue's single consumer). Datagrams are read in place (peek) and
// popped when the next one is taken, so each sample is read from the queue's own slot.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "UDPStruct.hpp"
#include "base/ArrivalSignal.hpp"
#include "base/HostInterrupt.hpp"
#include "base/QuietDeadline.hpp"

class RequestStream {
public:
    // `queued` is the queue's own count of datagrams, `arrivals` the producer's signal.
    RequestStream(DatagramQueue& queue, std::atomic<std::size_t>& queued, corvid::base::ArrivalSignal& arrivals,
                  UDPStruct& pack, bool& packHoldsData, corvid::base::WaitClock::duration limit)
        : queue_(queue), queued_(queued), arrivals_(arrivals), pack_(pack), packHoldsData_(packHoldsData),
          deadline_(limit) {}
    ~RequestStream() { keepLast(); }
    RequestStream(const RequestStream&) = delete;
    RequestStream& operator=(const RequestStream&) = delete;

    // The next datagram's samples, or null once the request's quiet time adds up to the
    // limit (src/base/QuietDeadline.hpp) or the host has an interrupt pending; from then on
    // nothing more is taken. Blocks at most that long (an interrupt is seen within one
    // InterruptSlice). Allocates nothing of its own; taking a datagram may make one of the
    // producer's spare blocks ready (src/base/ReadyBlockQueue.hpp). The samples stay valid
    // until the next take.
    // The datagram held stays in the queue until the next one is there, so a wait that ends
    // empty-handed still leaves it the last one taken (keepLast makes it `pack`).
    const std::uint16_t* take() {
        for (;;) {
            // Interrupted: the request ends as on a give-up; the queue keeps the rest.
            if (corvid::base::hostInterruptPending()) return nullptr;
            const std::size_t wanted = held_ ? 2 : 1;
            // Only this thread removes datagrams, so what is known to be there stays there.
            if (available_ < wanted) available_ = queued_.load();
            if (available_ >= wanted) {
                if (held_) {
                    pop();
                    --available_;
                }
                held_ = queue_.peek();
                if (held_) {
                    deadline_.dataArrived();
                    return held_->data;
                }
                available_ = 0;
            }
            if (deadline_.expired()) return nullptr;
            arrivals_.waitFor([&] { return queued_.load() >= wanted; }, deadline_.remaining());
        }
    }

    // The wait starts afresh: the quiet time counts from zero again.
    void startBudget() { deadline_ = corvid::base::QuietDeadline(deadline_.limit()); }

    // How long the request has been without a datagram in all (what a give-up reports).
    corvid::base::WaitClock::duration quietFor() const { return deadline_.quietFor(); }

    // The last datagram taken becomes `pack` and leaves the queue.
    void keepLast() {
        if (!held_) return;
        std::memcpy(pack_.data, held_->data, Datagram_Bytes);
        packHoldsData_ = true;
        pop();
        if (available_ > 0) --available_;
        held_ = nullptr;
    }

private:
    void pop() {
        queue_.pop();
        queued_.fetch_sub(1);
    }

    DatagramQueue& queue_;
    std::atomic<std::size_t>& queued_;
    corvid::base::ArrivalSignal& arrivals_;
    UDPStruct& pack_;
    bool& packHoldsData_;
    UDPStruct* held_ = nullptr;
    std::size_t available_ = 0;  // datagrams known to be queued, the held one included
    corvid::base::QuietDeadline deadline_;
};
