// How a request of either build of pulsetap waits for its worker's next record without
// holding a core: it polls for a short, bounded spin (a record that is on its way arrives
// within microseconds at the radar's rates), then sleeps on a semaphore that the worker
// posts when it queues a record, never past the request's own deadline.
//
// Design: one worker (the producer of a queue) and one consumer (MATLAB's thread). The
// worker calls recordQueued after every record it queued and counted; the consumer calls
// waitFor with a test of its own count. The handshake is the classic one of two flags:
// the worker counts the record (a sequentially consistent write) and then looks at
// `parked_`; the consumer raises `parked_` (sequentially consistent) and then looks at the
// count again. Whatever the interleaving, one of them sees the other's write, so a
// consumer never sleeps on a record that is already there, and each post the worker makes
// is taken by exactly one wait (a post that crosses a time-out is taken at once after it),
// so the semaphore never holds a stale post. When nobody is parked the worker pays one
// atomic load per record.
//
// Never allocates after construction; waitFor blocks at most `limit` (plus the wake-up),
// and at most one InterruptSlice after the host's interrupt (src/base/HostInterrupt.hpp).
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>

#include <readerwriterqueue/atomicops.h>

#include "base/HostInterrupt.hpp"

namespace corvid {
namespace base {

class ArrivalSignal {
public:
    using Clock = std::chrono::steady_clock;
    // A record the worker is about to queue comes within this; beyond it the consumer
    // gives the core away. Short enough that a waiting request costs next to nothing.
    static constexpr std::chrono::microseconds spinFor{20};

    // Worker thread, after each record it queued and counted.
    void recordQueued() noexcept {
        if (parked_.load() && parked_.exchange(false)) semaphore_.signal();
    }

    // Consumer thread. Returns once ready() holds (true), or `limit` has passed or the host
    // has an interrupt pending (ready() then). Sleeps in slices of InterruptSlice at most.
    template <typename Ready>
    bool waitFor(Ready ready, Clock::duration limit) {
        const Clock::time_point begin = Clock::now();
        const Clock::time_point spinEnd = begin + std::min<Clock::duration>(spinFor, limit);
        do {
            if (ready()) return true;
        } while (Clock::now() < spinEnd);
        const Clock::time_point end = begin + limit;
        for (;;) {
            parked_.store(true);
            if (ready()) {
                settle();
                return true;
            }
            // Asleep in slices, so that a pending interrupt of the host is seen in time.
            const Clock::duration left = std::min<Clock::duration>(end - Clock::now(), InterruptSlice);
            const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(left).count();
            if (micros <= 0 || hostInterruptPending()) {
                settle();
                return ready();
            }
            if (!semaphore_.wait(micros)) {
                settle();
                if (ready()) return true;
                continue;
            }
            // Posted: the worker lowered the flag. A post for a record the consumer already
            // took on an earlier round would show no record here; wait again.
            if (ready()) return true;
        }
    }

private:
    // Lowers the flag; if the worker lowered it first, its post is on the way: take it.
    void settle() {
        if (!parked_.exchange(false)) semaphore_.wait();
    }

    std::atomic<bool> parked_{false};
    moodycamel::spsc_sema::LightweightSemaphore semaphore_;
};

}  // namespace base
}  // namespace corvid
