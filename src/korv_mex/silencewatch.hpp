// Tells a polling loop that spins without sleeping when the queue has stayed empty for a
// whole limit. The clock is read only on the first empty poll after a packet and then once
// every checkEvery empty polls, so a spinning loop costs almost nothing extra.
#pragma once

#include <chrono>
#include <cstdint>

namespace corvid {
namespace sdr {

class SilenceWatch {
public:
    // 4096 empty polls take a few microseconds; the give-up comes at most that late.
    static constexpr std::uint32_t checkEvery = 4096;

    explicit SilenceWatch(std::chrono::steady_clock::duration limit) : limit_(limit) {}

    void packetTaken() { quiet_ = false; }

    // One empty poll; true once the queue has been empty for the whole limit in a row.
    bool emptyPollGivesUp() {
        if (!quiet_) {
            quiet_ = true;
            emptyPolls_ = 0;
            quietSince_ = std::chrono::steady_clock::now();
            return false;
        }
        // A tight loop polls about a billion times a second: the count must never wrap
        // back to a "first" poll, or the quiet time would start over.
        if (++emptyPolls_ % checkEvery != 0) return false;
        return std::chrono::steady_clock::now() - quietSince_ >= limit_;
    }

private:
    std::chrono::steady_clock::duration limit_;
    std::chrono::steady_clock::time_point quietSince_{};
    std::uint64_t emptyPolls_ = 0;
    bool quiet_ = false;
};

}  // namespace sdr
}  // namespace corvid
