// The host's pending interrupt (Ctrl-C), where the host lets a module see one. Not part of
// MathWorks' API: MATLAB documents no such query, so module code reaches this header only
// through src/base/HostInterrupt.hpp, which compiles without it (this folder is not on the
// MATLAB build's include path).
//
// The host adapter installs the query before it runs a command (the Octave adapter reads
// Octave's own pending-interrupt state); the test harness installs one of its own. Without
// a query nothing is ever pending.
//
// Design: one query per module library (an inline variable of the module's own copy of
// this header), stored by MATLAB's thread, read by MATLAB's thread while a request waits.
// The query only reads flags a signal handler sets: it never blocks, never allocates and
// never throws.
#pragma once

#include <atomic>

namespace matlabhost {

using InterruptQuery = bool (*)() noexcept;

namespace detail {
inline std::atomic<InterruptQuery> interruptQuery{nullptr};
}  // namespace detail

// Host side (adapter or harness). Null removes the query.
inline void setInterruptQuery(InterruptQuery query) noexcept { detail::interruptQuery.store(query); }

// Module side, any time. True while the host has an interrupt pending that it will act on
// when the current call returns. A relaxed read and one indirect call: cheap enough for
// every record a request takes.
inline bool interruptPending() noexcept {
    const InterruptQuery query = detail::interruptQuery.load(std::memory_order_relaxed);
    return query != nullptr && query();
}

}  // namespace matlabhost
