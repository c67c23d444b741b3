// One request's view of the datagram queue: hands out datagrams in stream order, waits for
// them with the request's budget of empty polls, and at the end keeps the last datagram it
// took as the module's `pack`, where the next request goes on.
//
// MATLAB thread only (the queue's single consumer). Datagrams are read in place (peek) and
// popped when the next one is taken, so each sample is read from the queue's own slot.
#pragma once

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
    const std::uint16_t* take() {
        if (held_) queue_.pop();
        held_ = nullptr;
        for (;;) {
            held_ = queue_.peek();
            if (held_) return held_->data;
            if (timeCount_ >= Empty_Poll_Budget) return nullptr;
            boost::this_thread::sleep_for(Empty_Poll_Sleep);
            ++timeCount_;
        }
    }

    // The last datagram taken becomes `pack` and leaves the queue.
    void keepLast() {
        if (!held_) return;
        std::memcpy(pack_.data, held_->data, Datagram_Bytes);
        packHoldsData_ = true;
        queue_.pop();
        held_ = nullptr;
    }

private:
    DatagramQueue& queue_;
    UDPStruct& pack_;
    bool& packHoldsData_;
    UDPStruct* held_ = nullptr;
    int timeCount_ = 0;  // empty polls so far in this request
};
