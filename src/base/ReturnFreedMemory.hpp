// Gives memory back to the operating system once a large acquisition has been released,
// without touching the host's allocator settings.
//
// Why no settings: fixing glibc's mmap and trim thresholds (mallopt) is process-wide and
// turns off glibc's sliding threshold, so every temporary of the host above the fixed
// threshold becomes a fresh mapping, page faults and munmap for the rest of the session
// (measured: `B = A + 1` on 2M doubles about 3 ms instead of 15 once a module had set them).
// A module never changes process-wide settings of its host.
//
// What returns the memory instead: the big pieces an acquisition makes are mappings of their
// own, whatever the allocator's thresholds are at the time (queue blocks:
// src/base/ReadyBlockQueue.hpp; the collector with its receive buffer: mapOwn below), so
// releasing them unmaps them at once. What the heaps still hold free (a worker's arena, the
// small allocations of a START) goes back with malloc_trim, which only releases free pages
// and changes no setting.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <new>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace corvid {
namespace base {

// After a large release (STOP): the free pages of every arena go back to the system.
// MATLAB's thread; takes a few milliseconds at most; never allocates.
inline void returnFreedMemory() {
#if defined(__GLIBC__)
    (void)::malloc_trim(0);
#endif
}

// For large objects made at each START (a class's own operator new and delete call these):
// each object is a mapping of its own, so deleting it unmaps it, and it never comes from (or
// stays in) a heap. mapOwn throws std::bad_alloc when the mapping fails; the mapping is
// page-aligned, which covers every alignment a member may ask for.
inline void* mapOwn(std::size_t bytes) {
    void* mapping = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) throw std::bad_alloc();
    return mapping;
}
inline void unmapOwn(void* object, std::size_t bytes) noexcept {
    if (object) (void)::munmap(object, bytes);
}

}  // namespace base
}  // namespace corvid
