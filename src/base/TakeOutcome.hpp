// What a blocking take of a request ended with, as one value that the caller, its status
// and its give-up line all read (src/base/CountedQueue.hpp await/frontWithin, the packet
// build's nextPacket, the stream build's RequestStream): the request never asks the host or
// a flag again afterwards, so the line says what the take saw, not what holds a moment later.
//
// An enum class: an outcome added later (a halted producer, say) is one more enumerator,
// and every switch without a default that reads it is flagged by -Wswitch until it says
// what the new one means.
#pragma once

namespace corvid {
namespace base {

enum class TakeOutcome {
    record,       // a record is there to be read
    gaveUp,       // the request's quiet time reached its limit (src/base/QuietDeadline.hpp)
    interrupted,  // the host had an interrupt pending (Ctrl-C): nothing more leaves the queue
    stopped,      // nothing acquires: no queue to take from (before START, after STOP)
    halted,       // fewer records than asked for wait and their producer stopped by itself
                  // (a full queue, a failed receive): nothing more will come until it restarts
};

// The word a request's line uses for how it ended: "gave up", "interrupted", "stopped",
// "ended" (a halted collection's: src/mexutil/HaltedRequest.hpp words its whole line; a
// record is no ending, "took a record" for completeness).
constexpr const char* endingWord(TakeOutcome outcome) {
    switch (outcome) {
        case TakeOutcome::record: return "took a record";
        case TakeOutcome::gaveUp: return "gave up";
        case TakeOutcome::interrupted: return "interrupted";
        case TakeOutcome::stopped: return "stopped";
        case TakeOutcome::halted: return "ended";
    }
    return "gave up";
}

// A take of one record: what happened and, when a record is there, the record (valid until
// the consumer pops it).
template <typename T>
struct Take {
    TakeOutcome outcome = TakeOutcome::gaveUp;
    T* record = nullptr;

    explicit operator bool() const { return outcome == TakeOutcome::record; }
};

}  // namespace base
}  // namespace corvid
