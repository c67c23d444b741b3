// The one line every give-up of a pulsetap request writes on standard error, in both
// builds: which request, the address it listened on, how long it went without data and
// what the caller gets instead, e.g.
//   [pulsetap] GET_WX_CIP gave up: no packet on 224.0.0.10:13251 for 5.00 s; status 0, ...
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

#include "base/QuietDeadline.hpp"

namespace corvid {
namespace base {

// MATLAB's thread. `awaited` names what did not come ("packet", "datagram").
inline void reportGiveUp(const char* request, const char* awaited, const std::string& address, unsigned port,
                         WaitClock::duration waited, const std::string& outcome) {
    const double seconds = std::chrono::duration<double>(waited).count();
    std::fprintf(stderr, "[pulsetap] %s gave up: no %s on %s:%u for %.2f s; %s\n", request, awaited, address.c_str(),
                 port, seconds, outcome.c_str());
    std::fflush(stderr);
}

}  // namespace base
}  // namespace corvid
