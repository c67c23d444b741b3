// Lets a worker report a repeated problem (a datagram of the wrong length) at most once per
// interval, with the number of occurrences it did not print. A flood of bad datagrams then
// costs the worker a clock read each, never a write to a terminal that may be slow.
//
// One thread only (the worker that owns it); no allocation, no lock.
#pragma once

#include <chrono>
#include <cstdint>

namespace corvid {
namespace base {

class RateLimitedReport {
public:
    using Clock = std::chrono::steady_clock;

    explicit RateLimitedReport(Clock::duration interval = std::chrono::seconds(1)) : interval_(interval) {}

    // One occurrence. True when it is to be printed now; `notPrinted` is then the number of
    // occurrences since the last printed one that were not printed (and the count restarts).
    bool due(std::uint64_t& notPrinted) {
        const Clock::time_point now = Clock::now();
        if (printedOnce_ && now - lastPrinted_ < interval_) {
            ++notPrinted_;
            return false;
        }
        printedOnce_ = true;
        lastPrinted_ = now;
        notPrinted = notPrinted_;
        notPrinted_ = 0;
        return true;
    }

private:
    Clock::duration interval_;
    Clock::time_point lastPrinted_{};
    bool printedOnce_ = false;
    std::uint64_t notPrinted_ = 0;
};

}  // namespace base
}  // namespace corvid
