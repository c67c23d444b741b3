// The wait of one request of either pulsetap build: the quiet deadline its takes share
// (src/base/QuietDeadline.hpp) and the receive loop's count of datagrams dropped for their
// length when it began, so that its give-up line can say what came during the call
// (src/base/GiveUpReport.hpp).
//
// MATLAB's thread; one object per request. Reads the worker's counters (relaxed atomics,
// src/net/ReceiveCounters.hpp), which may lag the worker by a batch; `counters` may be null
// (no worker: nothing is dropped for its length) and must outlive the
// object otherwise.
#pragma once

#include <atomic>
#include <cstdint>

#include "base/GiveUpReport.hpp"
#include "base/QuietDeadline.hpp"
#include "base/TakeOutcome.hpp"
#include "net/ReceiveCounters.hpp"

namespace UDP {

class RequestWait {
public:
    RequestWait(corvid::base::WaitClock::duration limit, const ReceiveCounters* counters)
        : deadline(limit), counters_(counters), wrongBefore_(counters ? counters->droppedLength.load() : 0) {}

    // What a give-up that ended with `ending` tells about the call so far.
    corvid::base::GiveUpFacts facts(corvid::base::TakeOutcome ending) const {
        corvid::base::WrongLengths wrong;
        if (counters_) {
            wrong.count = counters_->droppedLength.load() - wrongBefore_;
            wrong.lastBytes = counters_->lastWrongLength.load(std::memory_order_relaxed);
        }
        return corvid::base::GiveUpFacts::of(ending, deadline, wrong);
    }

    corvid::base::QuietDeadline deadline;

private:
    const ReceiveCounters* counters_;
    std::uint64_t wrongBefore_;
};

}  // namespace UDP
