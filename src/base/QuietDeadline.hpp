// The give-up of every request of both builds of pulsetap: a request that waits for data
// gives up once it has had none for a whole limit, measured on the steady clock. Time, not
// a count of polls or sleeps: a sleep of 100 us lasts about 160 us on a busy Linux host, so
// 50,000 of them took 8 s, not the 5 s the count stood for.
//
// One object per request (or per step of one that waits on its own), on the thread that
// polls (MATLAB's). Never blocks, never allocates; each empty poll reads the clock once
// (a vDSO call, tens of nanoseconds), so it also suits a loop that spins.
#pragma once

#include <chrono>

namespace corvid {
namespace base {

using WaitClock = std::chrono::steady_clock;

// Without data for this long a request gives up: long enough for a radar that pauses
// between dwells, short enough that a silent sensor never hangs the MATLAB session.
constexpr WaitClock::duration GiveUpWithoutData = std::chrono::seconds(5);

class QuietDeadline {
public:
    explicit QuietDeadline(WaitClock::duration limit) : limit_(limit) {}

    // Data came: the quiet time starts again at the next empty poll.
    void dataArrived() { quiet_ = false; }

    // One empty poll. True once there has been no data for the whole limit (a limit of
    // zero gives up at the first empty poll).
    bool expired() {
        const WaitClock::time_point now = WaitClock::now();
        if (!quiet_) {
            quiet_ = true;
            quietSince_ = now;
        }
        return now - quietSince_ >= limit_;
    }

    // How long the current quiet stretch has lasted (zero right after data).
    WaitClock::duration quietFor() const { return quiet_ ? WaitClock::now() - quietSince_ : WaitClock::duration::zero(); }

    // What is left of the limit in the current quiet stretch (the whole limit right after
    // data, never below zero): how long a wait may sleep before the next check.
    WaitClock::duration remaining() const {
        const WaitClock::duration left = limit_ - quietFor();
        return left > WaitClock::duration::zero() ? left : WaitClock::duration::zero();
    }

    WaitClock::duration limit() const { return limit_; }

private:
    WaitClock::duration limit_;
    WaitClock::time_point quietSince_{};
    bool quiet_ = false;
};

}  // namespace base
}  // namespace corvid
