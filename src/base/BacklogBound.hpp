// How many records a pulsetap queue may hold: the smaller of the queue's own capacity and
// what a memory budget takes, counted as the queue's blocks (spares and the partly filled
// ones included, src/base/ReadyBlockQueue.hpp), so that a backlog (a consumer that stopped
// asking) can never take the machine. Both builds use it at every START.
//
// The budget is PULSETAP_MAX_BACKLOG_MB megabytes (of 2^20 bytes) when that is set to a
// whole number from 1 up, read at each START; otherwise half of the memory the kernel
// reports available (MemAvailable in /proc/meminfo) at that moment. Half: the host process
// keeps working beside a full backlog (MATLAB or Octave itself, the arrays of every request,
// the user's own processing) and these machines have no swap, so the kernel's OOM killer
// would end the whole session long before a queue reached its count; the other half is for
// all of that. At 30,000 packets/s (835 MB/s) half of 20 GB is still about 12 s of backlog.
//
// MATLAB's thread only; reads the environment and /proc/meminfo, allocates a little text.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "base/Messages.hpp"

namespace corvid {
namespace base {

constexpr const char* BacklogBudgetVariable = "PULSETAP_MAX_BACKLOG_MB";
constexpr std::uint64_t BytesPerMB = std::uint64_t(1) << 20;
// Share of MemAvailable a backlog may take when the variable is not set (see above).
constexpr std::uint64_t AvailableShareNumerator = 1, AvailableShareDenominator = 2;

struct BacklogBound {
    std::size_t records = 0;     // the capacity in force
    std::uint64_t bytes = 0;     // the most the queue's blocks map for it, spares included
    std::string setBy;           // what decided it, for START's line
};

// MemAvailable in bytes, 0 when it cannot be read.
inline std::uint64_t memAvailableBytes() {
    std::ifstream meminfo("/proc/meminfo");
    std::string line;
    while (std::getline(meminfo, line)) {
        if (line.compare(0, 13, "MemAvailable:") != 0) continue;
        std::istringstream fields(line.substr(13));
        std::uint64_t kiB = 0;
        if (fields >> kiB) return kiB * 1024;
    }
    return 0;
}

// The variable's value in megabytes; 0 when unset. A value that is no whole number from 1
// up is reported once on standard error and ignored.
inline std::uint64_t budgetFromEnvironment() {
    const char* text = std::getenv(BacklogBudgetVariable);
    if (!text || !*text) return 0;
    errno = 0;
    char* end = nullptr;
    const unsigned long long mb = std::strtoull(text, &end, 10);
    const bool whole = *text >= '0' && *text <= '9' && end && *end == '\0' && errno == 0;
    if (!whole || mb == 0 || mb > (UINT64_MAX / BytesPerMB)) {
        Messages::warn(Stream::err, "[pulsetap] ignoring %s=%s: not a whole number of megabytes from 1 up\n",
                       BacklogBudgetVariable, text);
        return 0;
    }
    return mb;
}

// The bound for a Queue (a ReadyBlockQueue) of at most `capacity` records in blocks of
// `blockRecords`: the most records whose blocks, spares included, fit into the budget
// (Queue::bytesAtMost), so that what a START maps and what a full queue holds both stay
// within it, for every budget. At least one record, never more than `capacity`.
template <typename Queue>
BacklogBound backlogBound(std::size_t capacity, std::size_t blockRecords) {
    BacklogBound bound;
    std::uint64_t budget = 0;
    if (const std::uint64_t mb = budgetFromEnvironment()) {
        budget = mb * BytesPerMB;
        bound.setBy = std::string(BacklogBudgetVariable) + "=" + std::to_string(mb);
    } else if (const std::uint64_t available = memAvailableBytes()) {
        budget = available / AvailableShareDenominator * AvailableShareNumerator;
        bound.setBy = "half of the " + std::to_string(available / BytesPerMB) + " MB available";
    }
    std::size_t records = capacity;
    if (!budget) {
        bound.setBy = "the queue's capacity (memory available unknown)";
    } else if (Queue::bytesAtMost(capacity, blockRecords) <= budget) {
        bound.setBy = "the queue's capacity";
    } else {
        // The largest count that fits: the blocks' bytes grow with the count.
        std::size_t fits = 1, above = capacity;
        while (above - fits > 1) {
            const std::size_t middle = fits + (above - fits) / 2;
            (Queue::bytesAtMost(middle, blockRecords) <= budget ? fits : above) = middle;
        }
        records = fits;
    }
    bound.records = records;
    bound.bytes = Queue::bytesAtMost(records, blockRecords);
    return bound;
}

// START's line (a note), once per START, e.g.
//   [pulsetap] backlog bound: 394957 packets (10485 MB), half of the 20971 MB available
inline void reportBacklogBound(const Messages& messages, const BacklogBound& bound, const char* records) {
    messages.note(Stream::err, "[pulsetap] backlog bound: %zu %s (%llu MB), %s\n", bound.records, records,
                  static_cast<unsigned long long>((bound.bytes + BytesPerMB / 2) / BytesPerMB),
                  bound.setBy.c_str());
}

}  // namespace base
}  // namespace corvid
