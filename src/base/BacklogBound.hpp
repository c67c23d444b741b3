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
// A set value that cannot work is moved to the nearest one that can, with a line that says
// so (a wish is kept as far as it can be, rather than replaced by the default): one above
// the memory available is lowered to it (a backlog can never hold more, and trying ends the
// session), one below what a queue needs to hold one CIP of the largest kind is raised to
// that (a smaller queue fills within a START's own settling time, and no request of that
// kind could ever be answered from a backlog). Raising wins where both apply.
//
// MATLAB's thread only; reads the environment and /proc/meminfo, allocates a little text.
#pragma once

#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/Messages.hpp"
#include "base/QuotedText.hpp"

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

// What the smallest bound must hold: one CIP of the module's largest kind.
struct BacklogNeed {
    std::size_t records;  // the records that CIP can span
    const char* what;     // its name for the line, e.g. "one GET_UAS_CIP"
    const char* unit;     // what a record is called, e.g. "packets"
};

// MemAvailable in bytes, 0 when it cannot be read. ("e": close-on-exec, as every descriptor
// of a module is.)
inline std::uint64_t memAvailableBytes() {
    std::FILE* meminfo = std::fopen("/proc/meminfo", "re");
    if (!meminfo) return 0;
    std::uint64_t kiB = 0;
    char line[256];
    while (std::fgets(line, sizeof line, meminfo))
        if (std::sscanf(line, "MemAvailable: %" SCNu64, &kiB) == 1) break;
    std::fclose(meminfo);
    return kiB * 1024;
}

// The largest number of megabytes a budget can be: more would overflow its bytes.
constexpr std::uint64_t MostMB = UINT64_MAX / BytesPerMB;

// The variable's value in megabytes; 0 when unset. A value that is no whole number from 1
// up is ignored, and reported on standard error when `say`; a whole number too large to
// count is MostMB (more than any machine has: it is lowered to the memory available).
inline std::uint64_t budgetFromEnvironment(bool say = true) {
    const char* text = std::getenv(BacklogBudgetVariable);
    if (!text || !*text) return 0;
    errno = 0;
    char* end = nullptr;
    const unsigned long long mb = std::strtoull(text, &end, 10);
    const bool digits = *text >= '0' && *text <= '9' && end && *end == '\0';
    if (digits && (errno == ERANGE || mb > MostMB)) return MostMB;
    if (!digits || errno != 0 || mb == 0) {
        if (say)
            Messages::warn(Stream::err, "[pulsetap] ignoring %s=%s: not a whole number of megabytes from 1 up\n",
                           BacklogBudgetVariable, quotedValue(text).c_str());
        return 0;
    }
    return mb;
}

// The bound for a Queue (a ReadyBlockQueue) of at most `capacity` records in blocks of
// `blockRecords`: the most records whose blocks, spares included, fit into the budget
// (Queue::bytesAtMost), so that what a START maps and what a full queue holds both stay
// within it, for every budget. At least `need.records` (a set budget too small for them is
// raised, see above), never more than `capacity`. `say`: print the lines about the
// variable's value (START does; a module's load, which only sizes its first queue, does not).
template <typename Queue>
BacklogBound backlogBound(std::size_t capacity, std::size_t blockRecords, const BacklogNeed& need, bool say = true) {
    BacklogBound bound;
    const std::size_t least = need.records < capacity ? need.records : capacity;
    const std::uint64_t leastBytes = Queue::bytesAtMost(least, blockRecords);
    std::uint64_t budget = 0;
    const std::uint64_t available = memAvailableBytes();
    if (const std::uint64_t asked = budgetFromEnvironment(say)) {
        const char* text = std::getenv(BacklogBudgetVariable);
        std::uint64_t mb = asked;
        if (available && mb > available / BytesPerMB) {
            mb = available / BytesPerMB ? available / BytesPerMB : 1;
            if (say)
                Messages::warn(Stream::err, "[pulsetap] %s=%s is lowered to %llu: only %llu MB of memory are available\n",
                               BacklogBudgetVariable, quotedValue(text).c_str(), static_cast<unsigned long long>(mb),
                               static_cast<unsigned long long>(available / BytesPerMB));
        }
        const std::uint64_t leastMB = (leastBytes + BytesPerMB - 1) / BytesPerMB;
        if (mb < leastMB) {
            if (say)
                Messages::warn(Stream::err,
                               "[pulsetap] %s=%s is raised to %llu: a smaller bound cannot hold %s (%zu %s)\n",
                               BacklogBudgetVariable, quotedValue(text).c_str(),
                               static_cast<unsigned long long>(leastMB), need.what, need.records, need.unit);
            mb = leastMB;
        }
        budget = mb * BytesPerMB;
        bound.setBy = std::string(BacklogBudgetVariable) + "=" + std::to_string(mb);
        if (mb != asked)
            bound.setBy += std::string(" (") + (mb > asked ? "raised" : "lowered") + " from " + quotedValue(text) + ")";
    } else if (available) {
        budget = available / AvailableShareDenominator * AvailableShareNumerator;
        if (budget < leastBytes) budget = leastBytes;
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
        records = fits < least ? least : fits;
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
