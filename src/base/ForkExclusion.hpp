// Keeps large up-front reservations out of child processes.
//
// Why: the stream build's datagram queue reserves its whole capacity (about 27 GB of
// address space, untouched until a backlog grows into it) when it is created. A host that
// forks (Octave's system(), for one) would have the kernel charge all of it to the child,
// and on a machine with less memory than that the fork is refused. Marking the reservation
// MADV_DONTFORK leaves it out of every child; a child never uses the parent's queue, and
// the exec that follows the fork replaces its memory anyway.
//
// Control thread only; it reads /proc/self/maps twice around the allocation.
#pragma once

#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace forkexclusion {

struct Range {
    std::uintptr_t begin, end;
};

// Private anonymous mappings of this process (no file behind them), in address order.
inline std::vector<Range> anonymousMappings() {
    std::vector<Range> ranges;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        std::istringstream fields(line);
        std::string span, perms, offset, device, inode, path;
        fields >> span >> perms >> offset >> device >> inode;
        std::getline(fields >> std::ws, path);
        if (!path.empty() || inode != "0" || perms.size() < 4 || perms[3] != 'p') continue;
        const auto dash = span.find('-');
        if (dash == std::string::npos) continue;
        ranges.push_back({std::stoull(span.substr(0, dash), nullptr, 16), std::stoull(span.substr(dash + 1), nullptr, 16)});
    }
    return ranges;
}

// The parts of `after` that no range of `before` covers.
inline std::vector<Range> added(const std::vector<Range>& before, const std::vector<Range>& after) {
    std::vector<Range> pieces;
    for (Range range : after) {
        std::uintptr_t cursor = range.begin;
        for (const Range& old : before) {
            if (old.end <= cursor || old.begin >= range.end) continue;
            if (old.begin > cursor) pieces.push_back({cursor, old.begin});
            cursor = std::max(cursor, old.end);
        }
        if (cursor < range.end) pieces.push_back({cursor, range.end});
    }
    return pieces;
}

// Runs `allocate` and marks every new anonymous mapping of at least `leastBytes` (so that
// nothing small another thread maps meanwhile is touched) as not inherited by children.
// Returns what `allocate` returned. Marking is best effort: where it fails, the reservation
// simply stays inheritable as before.
template <typename Allocate>
auto allocateExcludedFromFork(Allocate&& allocate, std::size_t leastBytes) {
    const std::vector<Range> before = anonymousMappings();
    auto result = allocate();
    for (const Range& piece : added(before, anonymousMappings()))
        if (piece.end - piece.begin >= leastBytes)
            (void)::madvise(reinterpret_cast<void*>(piece.begin), piece.end - piece.begin, MADV_DONTFORK);
    return result;
}

}  // namespace forkexclusion
