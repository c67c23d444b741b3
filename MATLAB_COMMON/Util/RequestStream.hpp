// One request's view of the datagram queue: hands out datagrams in stream order, waits for
// them until the request has had none for its limit (steady clock, src/base/QuietDeadline),
// and at the end keeps the last datagram it took as the module's `pack`, where the next
// request goes on.
//
// MATLAB thread only (the queue's single consumer). Datagrams are read in place (peek) and
// popped when the next one is taken, so each sample is read from the queue's own slot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <boost/chrono.hpp>
#include <boost/thread/thread.hpp>

#include "UDPStruct.hpp"
#include "base/QuietDeadline.hpp"

// An empty poll sleeps this long: the producer gets the core, and a request still follows
// the stream within a fraction of a datagram's time at the radar's rates.
const boost::chrono::microseconds Empty_Poll_Sleep(100);

class RequestStream {
public:
    RequestStream(DatagramQueue& queue, UDPStruct& pack, bool& packHoldsData, corvid::base::WaitClock::duration limit)
        : queue_(queue), pack_(pack), packHoldsData_(packHoldsData), deadline_(limit) {}
    ~RequestStream() { keepLast(); }
    RequestStream(const RequestStream&) = delete;
    RequestStream& operator=(const RequestStream&) = delete;

    // The next datagram's samples, or null once there has been none for the limit. Blocks
    // at most that long; never allocates. The samples stay valid until the next take.
    // The datagram held stays in the queue until the next one is there, so a wait that ends
    // empty-handed still leaves it the last one taken (keepLast makes it `pack`).
    const std::uint16_t* take() {
        for (;;) {
            const std::size_t wanted = held_ ? 2 : 1;
            // size_approx walks every block of the queue: ask only when what is known to be
            // there runs out (only this thread removes datagrams, so the count holds).
            if (available_ < wanted) available_ = queue_.size_approx();
            if (available_ >= wanted) {
                if (held_) {
                    queue_.pop();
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
            boost::this_thread::sleep_for(Empty_Poll_Sleep);
        }
    }

    // How long the request has been without a datagram (what a give-up reports).
    corvid::base::WaitClock::duration quietFor() const { return deadline_.quietFor(); }

    // The last datagram taken becomes `pack` and leaves the queue.
    void keepLast() {
        if (!held_) return;
        std::memcpy(pack_.data, held_->data, Datagram_Bytes);
        packHoldsData_ = true;
        queue_.pop();
        if (available_ > 0) --available_;
        held_ = nullptr;
    }

private:
    DatagramQueue& queue_;
    UDPStruct& pack_;
    bool& packHoldsData_;
    UDPStruct* held_ = nullptr;
    std::size_t available_ = 0;  // datagrams known to be queued, the held one included
    corvid::base::QuietDeadline deadline_;
};
