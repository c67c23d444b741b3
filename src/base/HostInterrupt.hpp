// Whether the host has an interrupt (Ctrl-C) pending, for the waits of every request of
// both builds of pulsetap: a waiting request looks at it while it waits and, once it has
// seen it, takes nothing more from its queue and returns as on a give-up (Octave assigns
// those outputs, then acts on the interrupt before the next statement), so no record leaves
// the queue after the interrupt. Only the take and its wait ask (src/base/CountedQueue.hpp,
// ArrivalSignal.hpp); the take hands the answer on as its result (TakeOutcome::interrupted,
// src/base/TakeOutcome.hpp), and the request and its line read that result, never the host
// again.
//
// Where the host layer offers the query (our matlabhost: the Octave adapter, the test
// harness) it is used; the MATLAB build compiles without it (MATLAB documents no query:
// Ctrl-C takes effect when the call returns, so a waiting request ends at its give-up) and
// nothing is ever pending.
//
// Any thread; never blocks, never allocates.
#pragma once

#include <chrono>

#if __has_include("matlabhost/Interrupt.hpp")
#include "matlabhost/Interrupt.hpp"
#define CORVID_HOST_INTERRUPT_QUERY 1
#endif

namespace corvid {
namespace base {

// A wait sleeps at most this long before it looks again: a request returns within about
// this much (plus the wake-up) after the interrupt, well inside the 0.2 s a user notices.
constexpr std::chrono::milliseconds InterruptSlice{100};

inline bool hostInterruptPending() noexcept {
#if defined(CORVID_HOST_INTERRUPT_QUERY)
    return matlabhost::interruptPending();
#else
    return false;
#endif
}

}  // namespace base
}  // namespace corvid
