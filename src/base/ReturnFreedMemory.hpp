// Gives memory back to the operating system once a large queue has been released.
//
// Why: glibc serves a request of at least its mmap threshold with a mapping of its own,
// which free() unmaps at once. But the threshold starts at 128 KiB and rises to the size of
// every mapped block that is freed (up to 32 MiB), and the trim threshold to twice that;
// from then on a queue block of ~28 MB comes from a heap, and one that a worker thread
// allocated sits in that thread's arena, whose free top malloc_trim never returns (below
// the risen trim threshold, nothing frees it either). A released backlog then stays
// resident for the life of the process (measured: 48 MiB at load, 141 MiB after STOP).
//
// Fixing the mmap threshold keeps every block of at least that size a mapping of its own,
// returned the moment it is freed. Fixing it also stops glibc from raising the trim
// threshold, which would then stay at 128 KiB: every free of the host's CIP-sized arrays
// (about 2 MiB, served from the main heap) would hand the heap's top back and the next call
// would fault it in again (measured: GET_UAS_CIP through Octave 1.4-2.0 ms instead of
// 0.3 ms). So the trim threshold is set to twice the mmap threshold, as glibc's own rise
// would have set it; smaller requests are then served exactly as after that rise.
// malloc_trim then returns the free pages the heaps still hold. Both are process-wide settings of the
// allocator; nothing here runs on a hot path.
#pragma once

#include <cstddef>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace returnfreed {

// Requests of at least this size are always mapped on their own (a queue block is larger).
constexpr std::size_t MappedBlockBytes = std::size_t(8) << 20;

// Once per load, before the first large block is allocated.
inline void keepLargeBlocksMapped() {
#if defined(__GLIBC__)
    (void)::mallopt(M_MMAP_THRESHOLD, static_cast<int>(MappedBlockBytes));
    (void)::mallopt(M_TRIM_THRESHOLD, static_cast<int>(2 * MappedBlockBytes));
#endif
}

// After a large release (STOP): the free pages of every arena go back to the system.
inline void returnFreedMemory() {
#if defined(__GLIBC__)
    (void)::malloc_trim(0);
#endif
}

}  // namespace returnfreed
