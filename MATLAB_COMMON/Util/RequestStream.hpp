// One request's view of the datagram queue: hands out datagrams in stream order, waits for
// them until the request's quiet time adds up to its limit (steady clock,
// src/base/QuietDeadline.hpp) or the host has an interrupt pending, and at the end keeps the
// last datagram it took as the module's `pack`, where the next request goes on. It waits
// with the queue's take (src/base/CountedQueue.hpp: a short spin, then asleep on the
// producer's arrival signal), so a waiting request holds no core. How its last take ended
// (src/base/TakeOutcome.hpp) and what came meanwhile are what its give-up line says.
//
// MATLAB thread only (the queue's single consumer). Datagrams are read in place and popped
// when the next one is taken, so each sample is read from the queue's own slot. Each one
// taken is numbered in the module's StreamTally and its arrival stamp noted, so the
// request can say where its samples stood (StreamPlace.hpp).
#pragma once

#include <cstdint>
#include <cstring>

#include "StreamPlace.hpp"
#include "UDPStruct.hpp"
#include "base/GiveUpReport.hpp"
#include "base/TakeOutcome.hpp"
#include "net/RequestWait.hpp"

namespace corvid {
namespace sdr {
namespace pulsetap {

class RequestStream {
public:
    // `counters`: the producer's (their datagrams dropped for length are counted from now).
    RequestStream(DatagramQueue& queue, UDPStruct& pack, bool& packHoldsData, StreamTally& tally,
                  corvid::base::WaitClock::duration limit, const UDP::ReceiveCounters* counters)
        : queue_(queue), pack_(pack), packHoldsData_(packHoldsData), tally_(tally), wait_(limit, counters) {}
    ~RequestStream() { keepLast(); }
    RequestStream(const RequestStream&) = delete;
    RequestStream& operator=(const RequestStream&) = delete;

    // The next datagram's samples, or null once the request's quiet time adds up to the
    // limit (src/base/QuietDeadline.hpp) or the host has an interrupt pending; from then on
    // nothing more is taken. Blocks at most that long (an interrupt is seen within one
    // InterruptSlice). Allocates nothing of its own. The samples stay valid until the next
    // take.
    // The datagram held stays in the queue until the next one is there, so a wait that ends
    // empty-handed still leaves it the last one taken (keepLast makes it `pack`).
    const std::uint16_t* take() {
        // Only this thread removes datagrams, so what await found there stays there.
        ending_ = queue_.await(held_ ? 2 : 1, wait_.deadline);
        if (ending_ != corvid::base::TakeOutcome::record) return nullptr;
        if (held_) queue_.pop();
        held_ = queue_.front();
        (void)queue_.oldestStamp(heldStamp_);
        ++tally_.datagramsTaken;
        return held_->data;
    }

    // A sample's place in the datagram last taken, and in `pack`.
    StreamPlace at(std::int32_t sample) const { return StreamPlace{tally_.datagramsTaken, sample, heldStamp_}; }
    StreamPlace packAt(std::int32_t sample) const { return StreamPlace{tally_.packDatagram, sample, tally_.packStamp}; }

    // The wait starts afresh: the quiet time counts from zero again (the request's count
    // of datagrams and its start stay).
    void startBudget() { wait_.deadline.restartQuiet(); }

    // What a give-up line says: how the last take ended, the quiet time, what came.
    corvid::base::GiveUpFacts giveUpFacts() const { return wait_.facts(ending_); }

    // The last datagram taken becomes `pack` and leaves the queue.
    void keepLast() {
        if (!held_) return;
        std::memcpy(pack_.data, held_->data, Datagram_Bytes);
        packHoldsData_ = true;
        tally_.packDatagram = tally_.datagramsTaken;
        tally_.packStamp = heldStamp_;
        queue_.pop();
        held_ = nullptr;
    }

private:
    DatagramQueue& queue_;
    UDPStruct& pack_;
    bool& packHoldsData_;
    StreamTally& tally_;
    UDPStruct* held_ = nullptr;
    std::int64_t heldStamp_ = 0;
    UDP::RequestWait wait_;
    corvid::base::TakeOutcome ending_ = corvid::base::TakeOutcome::record;
};

}  // namespace pulsetap
}  // namespace sdr
}  // namespace corvid
