// The give-up of every request of both builds of pulsetap: a request that waits for data
// gives up once its quiet time, added up over the whole call, reaches a limit, measured on
// the steady clock. Time, not a count of polls or sleeps: a sleep of 100 us lasts about
// 160 us on a busy Linux host, so 50,000 of them took 8 s, not the 5 s the count stood for.
// Added up, never restarted by data: a sensor that trickles (one packet every 4.9 s) would
// otherwise hold a call for minutes; so a call whose data arrives more slowly than it needs
// gives up once it has waited the limit in all.
//
// The take that polls it (src/base/CountedQueue.hpp) looks at the host's interrupt itself
// and says which of the two ended it (src/base/TakeOutcome.hpp).
//
// It also keeps what a give-up line tells about the call: when it began and how many
// records its takes got (src/base/GiveUpReport.hpp).
//
// One object per request, on the thread that polls (MATLAB's). Never blocks, never
// allocates; each empty poll reads the clock once (a vDSO call, tens of nanoseconds), so it
// also suits a loop that spins.
#pragma once

#include <chrono>
#include <cstdint>

namespace corvid {
namespace base {

using WaitClock = std::chrono::steady_clock;

// Without data for this long in all a request gives up: long enough for a radar that
// pauses between dwells, short enough that a silent sensor never hangs the MATLAB session.
constexpr WaitClock::duration GiveUpWithoutData = std::chrono::seconds(5);

class QuietDeadline {
public:
    // The call begins now.
    explicit QuietDeadline(WaitClock::duration limit) : limit_(limit), started_(WaitClock::now()) {}

    // A take got its record: the quiet stretch that began at the last empty poll ends and
    // counts, and the call has one record more.
    void recordTaken() {
        ++taken_;
        if (!quiet_) return;
        quietBefore_ += WaitClock::now() - quietSince_;
        quiet_ = false;
    }

    // One empty poll. True once the quiet time of the call adds up to the limit (a limit of
    // zero gives up at the first empty poll).
    bool expired() {
        const WaitClock::time_point now = WaitClock::now();
        if (!quiet_) {
            quiet_ = true;
            quietSince_ = now;
        }
        return quietBefore_ + (now - quietSince_) >= limit_;
    }

    // A step with a budget of its own: the quiet time counts from zero again; the call's
    // start and its count of records stay.
    void restartQuiet() {
        quietBefore_ = WaitClock::duration::zero();
        quiet_ = false;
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

    // How long the call has run, and how many records its takes got.
    WaitClock::duration callTime() const { return WaitClock::now() - started_; }
    std::uint64_t recordsTaken() const { return taken_; }

private:
    WaitClock::duration limit_;
    WaitClock::time_point started_;
    WaitClock::duration quietBefore_{};  // quiet stretches that data ended
    WaitClock::time_point quietSince_{};
    bool quiet_ = false;
    std::uint64_t taken_ = 0;
};

}  // namespace base
}  // namespace corvid
