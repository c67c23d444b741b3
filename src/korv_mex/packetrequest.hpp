// corvid::sdr::pulsetap::PacketRequest: one request's view of the packet queue, the source
// the assembly reads (packetassembly.hpp). It takes with the queue's own take (a short spin,
// then asleep on the listener's arrival signal: src/base/CountedQueue.hpp), until the
// request's quiet time adds up to its limit, the host has an interrupt pending or the
// listener halted by itself with nothing left queued; how its last take ended and what came meanwhile are what the request's give-up line says.
//
// MATLAB's thread only (the queue's single consumer). A packet is read in place in its slot
// and stays there until pop.
#pragma once

#include <cstdint>

#include "base/GiveUpReport.hpp"
#include "base/TakeOutcome.hpp"
#include "korv_mex/packetcollector.hpp"
#include "korv_radar_8chan/tarnpacket.hpp"
#include "net/RequestWait.hpp"

namespace corvid {
namespace sdr {
namespace pulsetap {

class PacketRequest {
public:
    using Queue = PacketCollector<TarnPacket>::Queue;

    // `queue`: null while nothing acquires (every take then ends `stopped`). `counters`: the
    // listener's, or null for a queue without one.
    PacketRequest(Queue* queue, base::WaitClock::duration limit, const UDP::ReceiveCounters* counters)
        : queue_(queue), wait_(limit, counters) {}

    base::Take<const TarnPacket> take() {
        if (!queue_) {
            ending_ = base::TakeOutcome::stopped;
            return {ending_, nullptr};
        }
        const auto slot = queue_->frontWithin(wait_.deadline);
        ending_ = slot.outcome;
        return {slot.outcome, slot ? &slot.record->value : nullptr};
    }
    std::int64_t stamp() {
        std::int64_t stamp = 0;
        (void)queue_->oldestStamp(stamp);
        return stamp;
    }
    void pop() { queue_->pop(); }

    // What a give-up line says: how the last take ended, the quiet time, what came.
    base::GiveUpFacts giveUpFacts() const { return wait_.facts(ending_); }

private:
    Queue* queue_;
    UDP::RequestWait wait_;
    base::TakeOutcome ending_ = base::TakeOutcome::record;
};

}  // namespace pulsetap
}  // namespace sdr
}  // namespace corvid
