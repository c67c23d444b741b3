// The one line every give-up of a pulsetap request writes on standard error, in both
// builds: which request, how it ended, the address it listened on, what came during the
// call and what the caller gets instead. A call that got nothing at all:
//   [pulsetap] GET_WX_CIP gave up: no packet on 224.0.0.10:13251 for 5.00 s; status 0, ...
// A call that got records (a trickle) says that the seconds are its quiet time in all and
// how many came over how long:
//   [pulsetap] GET_WX_CIP gave up: 5.00 s of quiet in all on 224.0.0.10:13251; 5 packets in
//   5.00 s; status 0, ...
// Datagrams of the wrong length that the receive loop dropped during the call are named
// before the outcome ("...; 5 datagrams of the wrong length dropped, the last 56 bytes
// long; status 0, ..."). A request that ended on the host's interrupt says "interrupted" in
// place of "gave up". How it ended comes from the take's own result (src/base/TakeOutcome.hpp),
// never from asking the host again.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "base/Messages.hpp"
#include "base/QuietDeadline.hpp"
#include "base/TakeOutcome.hpp"

namespace corvid {
namespace base {

// Datagrams the receive loop dropped for their length while a request ran.
struct WrongLengths {
    std::uint64_t count = 0;
    std::uint64_t lastBytes = 0;  // the length of the last of them
};

// What a give-up line says about the call.
struct GiveUpFacts {
    TakeOutcome ending = TakeOutcome::gaveUp;
    WaitClock::duration quiet{};  // the call's quiet time in all
    WaitClock::duration call{};   // since the call began
    std::uint64_t taken = 0;      // records its takes got
    WrongLengths wrong;

    // MATLAB's thread, at the give-up.
    static GiveUpFacts of(TakeOutcome ending, const QuietDeadline& deadline, WrongLengths wrong) {
        return GiveUpFacts{ending, deadline.quietFor(), deadline.callTime(), deadline.recordsTaken(), wrong};
    }
};

// The line (with its line end). `awaited` names a record ("packet", "datagram"); `outcome`
// what the caller gets ("status 0, the array unchanged"). Any thread; allocates.
inline std::string giveUpLine(const char* request, const char* awaited, const std::string& address, unsigned port,
                              const GiveUpFacts& facts, const std::string& outcome) {
    const auto seconds = [](WaitClock::duration d) { return std::chrono::duration<double>(d).count(); };
    const auto plural = [](std::uint64_t n) { return n == 1 ? "" : "s"; };
    char text[256];
    std::string line = std::string("[pulsetap] ") + request + " " + endingWord(facts.ending) + ": ";
    if (facts.taken == 0) {
        std::snprintf(text, sizeof text, "no %s on %s:%u for %.2f s", awaited, address.c_str(), port,
                      seconds(facts.quiet));
    } else {
        std::snprintf(text, sizeof text, "%.2f s of quiet in all on %s:%u; %llu %s%s in %.2f s", seconds(facts.quiet),
                      address.c_str(), port, static_cast<unsigned long long>(facts.taken), awaited,
                      plural(facts.taken), seconds(facts.call));
    }
    line += text;
    if (facts.wrong.count != 0) {
        std::snprintf(text, sizeof text, "; %llu datagram%s of the wrong length dropped, the last %llu bytes long",
                      static_cast<unsigned long long>(facts.wrong.count), plural(facts.wrong.count),
                      static_cast<unsigned long long>(facts.wrong.lastBytes));
        line += text;
    }
    return line + "; " + outcome + "\n";
}

// MATLAB's thread. A note: the request's status already tells the caller, so a quiet module
// says nothing.
inline void reportGiveUp(const Messages& messages, const char* request, const char* awaited,
                         const std::string& address, unsigned port, const GiveUpFacts& facts,
                         const std::string& outcome) {
    messages.note(Stream::err, "%s", giveUpLine(request, awaited, address, port, facts, outcome).c_str());
}

}  // namespace base
}  // namespace corvid
