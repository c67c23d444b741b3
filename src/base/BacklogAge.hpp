// How far behind live a pulsetap session is, in both builds: the age of the oldest record
// waiting in the queue (each record carries the steady-clock time of its receive as its
// queue stamp), and the one line SKIP_TO_LIVE writes on standard error, e.g.
//   [pulsetap] SKIP_TO_LIVE: dropped 61502 packets, the oldest 20.5 s old
// and, on an acquisition that had halted, what started again on the same line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/Messages.hpp"

namespace corvid {
namespace base {

// Seconds from a stamp to `nowNanos` (both ns of the same steady clock); 0 for no stamp.
inline double secondsBehind(bool queued, std::int64_t oldestNanos, std::int64_t nowNanos) {
    if (!queued || nowNanos < oldestNanos) return 0.0;
    return static_cast<double>(nowNanos - oldestNanos) * 1e-9;
}

// MATLAB's thread. `records` names what was dropped ("packets", "datagrams"); `more`, when
// not empty, ends the line (what else the skip did, e.g. "; collection had halted ..."). A
// note: the answer to the command that asked for it (DEBUG's droppedSkipped keeps the count).
inline void reportSkipToLive(const Messages& messages, std::size_t dropped, const char* records, double oldestSeconds,
                             const std::string& more = std::string()) {
    if (dropped == 0)
        messages.note(Stream::err, "[pulsetap] SKIP_TO_LIVE: dropped 0 %s, the queue was empty%s\n", records,
                      more.c_str());
    else
        messages.note(Stream::err, "[pulsetap] SKIP_TO_LIVE: dropped %zu %s, the oldest %.1f s old%s\n", dropped,
                      records, oldestSeconds, more.c_str());
}

}  // namespace base
}  // namespace corvid
