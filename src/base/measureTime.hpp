// Request-timing record held by both builds of pulsetap. It is initialised and kept for
// the analysis scripts that read it from a debugger; no command updates it yet.
#pragma once

#include <chrono>
#include <cstdint>
#include <limits>

namespace corvid {
namespace base {

struct TimeStats {
    bool set = false;
    double avgArrival = 0;
    double sampSetAvg = 0;
    double minArrival = std::numeric_limits<double>::max();
    double maxArrival = 0;
    double sum = 0;
    std::uint32_t arrivalCount = 0;
    std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds> last{};
    double lastDiff;  // meaningful only once set is true
};

}  // namespace base
}  // namespace corvid
