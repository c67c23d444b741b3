// What the packet build counts beyond the receive loop's figures (src/net/ReceiveCounters.hpp):
// breaks in the radar's packet numbering, as packets arrive (not as they are taken).
//
// Design: one set per collector, so every START begins at zero. The listener is the only
// writer: each update of an atomic is a relaxed load and store (one writer needs no
// read-modify-write); any thread may read them, and a figure read while the listener runs
// may lag it by a batch. lastSequence and haveSequence belong to the listener alone.
#pragma once

#include <atomic>
#include <cstdint>

#include "net/ReceiveCounters.hpp"

namespace corvid {
namespace sdr {

// The rule of the radar's numbering, for one step from packet `last` to packet `next`: a
// break unless `next` is `last` + 1 (the counter wraps from 4294967295 to 0 like the radar's,
// so that step is none). At a break, `skipped` is the numbers missing between them; a forward
// step of 2^31 or more is taken for a step back (a repeat or a restarted sender: 0 missing).
inline bool numberingBreak(std::uint32_t last, std::uint32_t next, std::uint32_t& skipped) {
    if (next == static_cast<std::uint32_t>(last + 1)) return false;
    const std::uint32_t forward = next - last - 1;
    skipped = forward < 0x80000000u ? forward : 0;
    return true;
}

struct SequenceCounters {
    // Listener writes, anyone reads.
    std::atomic<std::uint64_t> sequenceGaps{0};    // accepted packets not numbered previous + 1
    std::atomic<std::uint64_t> packetsMissing{0};  // numbers skipped forward at those gaps

    // Listener only.
    std::uint32_t lastSequence = 0;
    bool haveSequence = false;

    // Listener: one accepted packet's number against the one before it (numberingBreak).
    void packetNumbered(std::uint32_t sequenceNumber) {
        std::uint32_t skipped = 0;
        if (haveSequence && numberingBreak(lastSequence, sequenceNumber, skipped)) {
            UDP::ReceiveCounters::bump(sequenceGaps);
            if (skipped != 0) UDP::ReceiveCounters::bump(packetsMissing, skipped);
        }
        lastSequence = sequenceNumber;
        haveSequence = true;
    }
};

}  // namespace sdr
}  // namespace corvid
