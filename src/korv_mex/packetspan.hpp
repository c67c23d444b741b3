// PacketSpan: the packets whose samples went into one PRI or CIP of the packet
// build, as the request takes them: the first and last sequence number, the breaks in the
// numbering between them (the collector's rule, numberingBreak) and the numbers missing
// there, and their arrival stamps. PacketDelivery is LAST_CIP's record: the last span a
// request delivered, with its command.
//
// MATLAB's thread only. add() is a few stores per packet taken; nothing allocates.
#pragma once

#include <cstdint>

#include "base/DeliveryRecord.hpp"
#include "korv_mex/sequencecounters.hpp"

namespace corvid {
namespace sdr {
namespace pulsetap {

struct PacketSpan {
    base::ArrivalSpan arrival;
    std::uint32_t firstSequence = 0, lastSequence = 0;
    std::uint64_t gaps = 0, packetsMissing = 0;

    bool empty() const { return arrival.records == 0; }
    void clear() { *this = PacketSpan(); }

    // The next packet taken into it, numbered `sequenceNumber`, that arrived at `stamp`.
    void add(std::uint32_t sequenceNumber, std::int64_t stamp) {
        std::uint32_t skipped = 0;
        if (empty()) {
            firstSequence = sequenceNumber;
        } else if (numberingBreak(lastSequence, sequenceNumber, skipped)) {
            ++gaps;
            packetsMissing += skipped;
        }
        lastSequence = sequenceNumber;
        arrival.add(stamp);
    }

    // A span of one packet.
    static PacketSpan of(std::uint32_t sequenceNumber, std::int64_t stamp) {
        PacketSpan span;
        span.add(sequenceNumber, stamp);
        return span;
    }
};

struct PacketDelivery {
    base::DeliveryRecord record;
    PacketSpan span;
    bool fromKeptSamples = false;  // a UAS CIP begun by a GET_UAS_CIP that gave up

    void delivered(const char* command, const char* kind, const char* mode, const PacketSpan& packets,
                   bool kept = false) {
        span = packets;
        fromKeptSamples = kept;
        record.delivered(command, kind, mode, packets.arrival);
    }
};

}  // namespace pulsetap
}  // namespace sdr
}  // namespace corvid
