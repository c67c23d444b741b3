// What both builds of pulsetap keep of the last PRI or CIP a request delivered, for
// LAST_CIP: the command and kind, how many records (packets or datagrams) its samples came
// from, the arrival stamps of its first and last record, and the two clocks read when it
// was delivered.
//
// Arrival times are the queue's stamps: the steady-clock nanoseconds of the receive batch a
// record came in (one clock read per recvmmsg batch of up to 32 datagrams, taken by the
// receive loop, src/net/ReceiveLoop.hpp), never a clock read per record. They are shown as
// POSIX time through the realtime clock read at delivery: a stamp's time is that reading
// less the stamp's age then. So the difference of two of them is exact to the steady clock,
// and a clock step after the delivery does not move them.
//
// MATLAB's thread only. The request path adds each record it takes (a few stores); the
// clocks are read once per delivery.
#pragma once

#include <chrono>
#include <cstdint>
#include <limits>

namespace corvid {
namespace base {

// How LAST_CIP names the source and clock of its receive times.
constexpr const char* DeliveryTimeSource = "batch steady clock";

// The first and last record of one PRI or CIP by arrival stamp (0: a record queued without
// one), and how many records it holds.
struct ArrivalSpan {
    std::uint64_t records = 0;
    std::int64_t firstStamp = 0, lastStamp = 0;

    void add(std::int64_t stamp) {
        if (records++ == 0) firstStamp = stamp;
        lastStamp = stamp;
    }
};

struct DeliveryRecord {
    // Static texts; empty before the first delivery.
    const char* command = "";
    const char* kind = "";  // "PRI" or "CIP"
    const char* mode = "";  // "UAS" or "weather"
    ArrivalSpan arrival;
    std::int64_t steadyAtDelivery = 0;    // ns; 0 before the first delivery
    std::int64_t realtimeAtDelivery = 0;  // ns since 1970

    // A delivery now: the clocks are read here.
    void delivered(const char* what, const char* pulse, const char* radarMode, const ArrivalSpan& span) {
        command = what;
        kind = pulse;
        mode = radarMode;
        arrival = span;
        steadyAtDelivery = nanos(std::chrono::steady_clock::now());
        realtimeAtDelivery = nanos(std::chrono::system_clock::now());
    }

    // POSIX seconds of a stamp; NaN before the first delivery and for a record without one.
    double receivedAt(std::int64_t stamp) const {
        if (steadyAtDelivery == 0 || stamp == 0) return std::numeric_limits<double>::quiet_NaN();
        return static_cast<double>(realtimeAtDelivery - (steadyAtDelivery - stamp)) * 1e-9;
    }
    double firstReceived() const { return receivedAt(arrival.firstStamp); }
    double lastReceived() const { return receivedAt(arrival.lastStamp); }

    // How far behind live it was when delivered: the age of its last record then; NaN as above.
    double secondsBehind() const {
        if (steadyAtDelivery == 0 || arrival.lastStamp == 0) return std::numeric_limits<double>::quiet_NaN();
        return static_cast<double>(steadyAtDelivery - arrival.lastStamp) * 1e-9;
    }

private:
    template <typename TimePoint>
    static std::int64_t nanos(TimePoint t) {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    }
};

}  // namespace base
}  // namespace corvid
