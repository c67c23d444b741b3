// The one line every give-up of a pulsetap request writes on standard error, in both
// builds: which request, the address it listened on, how long it went without data in all
// and what the caller gets instead, e.g.
//   [pulsetap] GET_WX_CIP gave up: no packet on 224.0.0.10:13251 for 5.00 s; status 0, ...
// A request that ended on the host's interrupt says so instead of "gave up":
//   [pulsetap] GET_UAS_CIP interrupted: no packet on 224.0.0.10:13251 for 1.02 s; ...
#pragma once

#include <chrono>
#include <string>

#include "base/Messages.hpp"
#include "base/HostInterrupt.hpp"
#include "base/QuietDeadline.hpp"

namespace corvid {
namespace base {

// MATLAB's thread. `awaited` names what did not come ("packet", "datagram"). A note: the
// request's status already tells the caller, so a quiet module says nothing.
inline void reportGiveUp(const Messages& messages, const char* request, const char* awaited,
                         const std::string& address, unsigned port, WaitClock::duration waited,
                         const std::string& outcome) {
    const double seconds = std::chrono::duration<double>(waited).count();
    const char* ending = hostInterruptPending() ? "interrupted" : "gave up";
    messages.note(Stream::err, "[pulsetap] %s %s: no %s on %s:%u for %.2f s; %s\n", request, ending, awaited,
                  address.c_str(), port, seconds, outcome.c_str());
}

}  // namespace base
}  // namespace corvid
