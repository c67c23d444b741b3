// One request's view of the datagram queue: hands out datagrams in stream order, waits for
// them with the request's budget of empty polls, and at the end keeps the last datagram it
// took as the module's `pack`, where the next request goes on.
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

// 50,000 empty polls of 100 microseconds: at least 5 s of silence ends a request.
constexpr int Empty_Poll_Budget = 50000;
const boost::chrono::microseconds Empty_Poll_Sleep(100);

class RequestStream {
public:
    RequestStream(DatagramQueue& queue, UDPStruct& pack, bool& packHoldsData)
        : queue_(queue), pack_(pack), packHoldsData_(packHoldsData) {}
    ~RequestStream() { keepLast(); }
    RequestStream(const RequestStream&) = delete;
    RequestStream& operator=(const RequestStream&) = delete;

    // The next datagram's samples, or null once the budget is spent. Blocks at most until
    // the budget is spent; never allocates. The samples stay valid until the next take.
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
                if (held_) return held_->data;
                available_ = 0;
            }
            if (timeCount_ >= Empty_Poll_Budget) return nullptr;
            boost::this_thread::sleep_for(Empty_Poll_Sleep);
            ++timeCount_;
        }
    }

    // The empty polls counted so far no longer count against the budget.
    void restartBudget() { timeCount_ = 0; }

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
    int timeCount_ = 0;  // empty polls so far in this request
};
