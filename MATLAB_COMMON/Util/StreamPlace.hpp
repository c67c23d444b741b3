// Where a sample stands in the raw stream of the stream build, and LAST_CIP's record of the
// last PRI or CIP a request delivered, in the stream's own terms: datagrams numbered from 1
// in the order they left the queue since START (taken by a request or dropped by
// SKIP_TO_LIVE), so a datagram's number and a sample's index in it give the sample's byte
// offset in the stream as queued since START.
//
// MATLAB's thread only (or a fuzzing thread): the request path notes a place per datagram
// taken (a few stores); nothing allocates.
#pragma once

#include <cstdint>

#include "UDPStruct.hpp"
#include "base/DeliveryRecord.hpp"

namespace corvid {
namespace sdr {
namespace pulsetap {

struct StreamPlace {
    std::uint64_t datagram = 0;  // 1 = the first datagram queued since START; 0: no place
    std::int32_t sample = 0;     // index of the sample in that datagram
    std::int64_t stamp = 0;      // the datagram's arrival stamp (the queue's; 0: none)

    // Byte offset of the sample's first byte in the stream since START.
    std::uint64_t byteOffset() const {
        return (datagram - 1) * Datagram_Bytes + static_cast<std::uint64_t>(sample) * sizeof(std::uint16_t);
    }
};

// The stream's numbering, kept by the module between requests: how many datagrams have left
// the queue since START, and the place of the datagram held as `pack`.
struct StreamTally {
    std::uint64_t datagramsTaken = 0;
    std::uint64_t packDatagram = 0;
    std::int64_t packStamp = 0;
};

struct StreamDelivery {
    corvid::base::DeliveryRecord record;
    StreamPlace first, last;  // its first and last sample
    bool markerFound = false;  // a PRI request's marker; CIPs follow on without one
    StreamPlace marker;        // the marker's reference sample

    void delivered(const char* command, const char* kind, const char* mode, const StreamPlace& from,
                   const StreamPlace& to, bool withMarker, const StreamPlace& at) {
        first = from;
        last = to;
        markerFound = withMarker;
        marker = at;
        corvid::base::ArrivalSpan arrival;
        arrival.records = to.datagram - from.datagram + 1;
        arrival.firstStamp = from.stamp;
        arrival.lastStamp = to.stamp;
        record.delivered(command, kind, mode, arrival);
    }
};

}  // namespace pulsetap
}  // namespace sdr
}  // namespace corvid
