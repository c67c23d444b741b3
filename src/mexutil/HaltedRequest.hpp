// What a request of either build of pulsetap says once collection has halted (the worker
// stopped by itself: a full queue, a failed receive). What was queued before the halt is
// handed out first, as ever; a request that runs out of it part-way ends at once with the
// line below instead of waiting out its give-up time; the requests after it fail at once
// with pulsetap:halted, saying why collection ended and how it starts again.
//
// MATLAB's thread.
#pragma once

#include <string>

#include "base/Messages.hpp"
#include "mexutil/CallArguments.hpp"
#include "mexutil/ErrorReporter.hpp"

namespace mexutil {

// Where collection halted: `reason` follows "collection halted because " (UDP::CollectionHalt),
// `records` names what the queue held ("packets", "datagrams"), `address` is ADDRESS:PORT.
struct HaltedCollection {
    std::string reason;
    const char* records;
    std::string address;
};

// A request with nothing left to hand out: the plain return when no output is asked for
// (as while stopped), else pulsetap:halted.
inline void requestWhileHalted(const ErrorReporter& errors, const Outputs& outputs, const std::string& request,
                               const HaltedCollection& halt) {
    if (outputs.empty()) return;
    errors.raise("halted", request + " returns nothing: collection halted because " + halt.reason +
                               ", and every one of the " + halt.records +
                               " queued before the halt has been handed out. pulsetap('SKIP_TO_LIVE') collects "
                               "again on " + halt.address + "; so do STOP and START (pulsetap(0); pulsetap(1)).");
}

// A request that took the last of what was queued before the halt and needed more: its
// line on standard error (a note, like a give-up's), e.g.
//   [pulsetap] GET_UAS_CIP ended: collection halted because the queue was full at 33 packets
//   (...), and nothing more is queued; status 0, ...
inline void reportHaltedEnd(const corvid::base::Messages& messages, const char* request,
                            const HaltedCollection& halt, const std::string& outcome) {
    messages.note(corvid::base::Stream::err, "[pulsetap] %s ended: collection halted because %s, and nothing more is "
                  "queued; %s\n", request, halt.reason.c_str(), outcome.c_str());
}

}  // namespace mexutil
