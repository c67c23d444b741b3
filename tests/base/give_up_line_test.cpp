// The give-up line's forms, from the facts a request hands it: a call that got nothing says
// "no packet ... for", one that got some says its seconds are quiet time in all and what
// came over how long, datagrams of the wrong length are named, an interrupt says so. The
// same lines through real traffic: tests/packet/giveup_test.cpp, tests/stream/timeout_test.cpp.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "base/GiveUpReport.hpp"

using corvid::base::GiveUpFacts;
using corvid::base::TakeOutcome;

namespace {

constexpr std::chrono::milliseconds ms(long n) { return std::chrono::milliseconds(n); }

struct Case {
    const char* name;
    GiveUpFacts facts;
    const char* line;
};

}  // namespace

TEST(GiveUpLine, SaysWhatCameDuringTheCall) {
    const Case cases[] = {
        {"nothing came", {TakeOutcome::gaveUp, ms(5000), ms(5003), 0, {}},
         "[pulsetap] GET_WX_CIP gave up: no packet on 224.0.0.10:13251 for 5.00 s; status 0, what is left\n"},
        {"a trickle", {TakeOutcome::gaveUp, ms(5000), ms(14200), 6, {}},
         "[pulsetap] GET_WX_CIP gave up: 5.00 s of quiet in all on 224.0.0.10:13251; 6 packets in 14.20 s; "
         "status 0, what is left\n"},
        {"one packet", {TakeOutcome::gaveUp, ms(5000), ms(5000), 1, {}},
         "[pulsetap] GET_WX_CIP gave up: 5.00 s of quiet in all on 224.0.0.10:13251; 1 packet in 5.00 s; "
         "status 0, what is left\n"},
        {"only wrong lengths", {TakeOutcome::gaveUp, ms(5000), ms(5000), 0, {300, 56}},
         "[pulsetap] GET_WX_CIP gave up: no packet on 224.0.0.10:13251 for 5.00 s; 300 datagrams of the wrong "
         "length dropped, the last 56 bytes long; status 0, what is left\n"},
        {"both", {TakeOutcome::gaveUp, ms(5000), ms(9000), 2, {1, 0}},
         "[pulsetap] GET_WX_CIP gave up: 5.00 s of quiet in all on 224.0.0.10:13251; 2 packets in 9.00 s; 1 "
         "datagram of the wrong length dropped, the last 0 bytes long; status 0, what is left\n"},
        {"interrupted", {TakeOutcome::interrupted, ms(1020), ms(2500), 3, {}},
         "[pulsetap] GET_WX_CIP interrupted: 1.02 s of quiet in all on 224.0.0.10:13251; 3 packets in 2.50 s; "
         "status 0, what is left\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string line =
            corvid::base::giveUpLine("GET_WX_CIP", "packet", "224.0.0.10", 13251, c.facts, "status 0, what is left");
        EXPECT_EQ(line, c.line);
    }
}
