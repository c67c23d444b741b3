// The give-up of every request of both builds of pulsetap: a request that waits for data
// gives up once its quiet time, added up over the whole call, reaches a limit, measured on
// the steady clock. Time, not a count of polls or sleeps: a sleep of 100 us lasts about
// 160 us on a busy Linux host, so 50,000 of them took 8 s, not the 5 s the count stood for.
// Added up, never restarted by data: a sensor that trickles (one packet every 4.9 s) would
// otherwise hold a call for minutes; so a call whose data arrives more slowly than it needs
// gives up once it has waited the limit in all.
//
// A pending interrupt of the host (src/base/HostInterrupt.hpp) ends the wait as the limit
// does: expired() is then true at once.
//
// One object per request (or per step of one that waits on its own), on the thread that
// polls (MATLAB's). Never blocks, never allocates; each empty poll reads the clock once
// (a vDSO call, tens of nanoseconds), so it also suits a loop that spins.
#pragma once

#include <chrono>

#include "base/HostInterrupt.hpp"

namespace corvid {
namespace base {

using WaitClock = std::chrono::steady_clock;

// Without data for this long in all a request gives up: long enough for a radar that
// pauses between dwells, short enough that a silent sensor never hangs the MATLAB session.
constexpr WaitClock::duration GiveUpWithoutData = std::chrono::seconds(5);

class QuietDeadline {
public:
    explicit QuietDeadline(WaitClock::duration limit) : limit_(limit) {}

    // Data came: the quiet stretch that began at the last empty poll ends and counts.
    void dataArrived() {
        if (!quiet_) return;
        quietBefore_ += WaitClock::now() - quietSince_;
        quiet_ = false;
    }

    // One empty poll. True once the quiet time of the call adds up to the limit (a limit of
    // zero gives up at the first empty poll), or once the host has an interrupt pending.
    bool expired() {
        const WaitClock::time_point now = WaitClock::now();
        if (!quiet_) {
            quiet_ = true;
            quietSince_ = now;
        }
        if (hostInterruptPending()) interrupted_ = true;
        return interrupted_ || quietBefore_ + (now - quietSince_) >= limit_;
    }

    // The quiet time of the call so far, the current stretch included.
    WaitClock::duration quietFor() const {
        return quietBefore_ + (quiet_ ? WaitClock::now() - quietSince_ : WaitClock::duration::zero());
    }

    // What is left of the limit (never below zero): how long a wait may sleep before the
    // next check.
    WaitClock::duration remaining() const {
        const WaitClock::duration left = limit_ - quietFor();
        return left > WaitClock::duration::zero() ? left : WaitClock::duration::zero();
    }

    WaitClock::duration limit() const { return limit_; }

private:
    WaitClock::duration limit_;
    WaitClock::duration quietBefore_{};  // quiet stretches that data ended
    WaitClock::time_point quietSince_{};
    bool quiet_ = false;
    bool interrupted_ = false;
};

}  // namespace base
}  // namespace corvid
