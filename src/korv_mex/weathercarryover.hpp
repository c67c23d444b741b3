// corvid::sdr::pulsetap::WeatherCarryOver: the samples one weather CIP leaves for the next. GET_WX_CIP
// cuts CIPs out of the continuous stream of packets; the packet that ends a CIP gives the
// rest of its samples to the next one, and INIT_PRI_WX carries a whole packet, so that the
// first CIP begins with the PRI it returned.
//
// Invariant: 0 <= index() <= the samples of a packet; carried() = packet samples - index().
// A packet's samples are never more than a packet's, so nothing is carried beyond one.
//
// The carried samples go on only where the CIP after them takes the very next packet: when
// another command took packets in between (a UAS request, INIT_PRI_WX's discard), they are
// dropped with a line, so a CIP is never spliced across packets it did not get.
//
// MATLAB's thread only. One buffer of a packet's samples, made at construction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "base/Messages.hpp"

namespace corvid {
namespace sdr {
namespace pulsetap {

class WeatherCarryOver {
public:
    explicit WeatherCarryOver(std::size_t packetSamples)
        : packetSamples_(packetSamples), samples_(new std::int16_t[packetSamples]()), index_(packetSamples) {}

    // Nothing carried: the next CIP begins with a received sample.
    void clear() { index_ = packetSamples_; }

    // A whole packet's samples carried (INIT_PRI_WX).
    void carryWhole(const std::int16_t* packet) {
        std::memcpy(samples_.get(), packet, packetSamples_ * sizeof(std::int16_t));
        index_ = 0;
    }

    // The packet that ends a CIP, of which the CIP took the first `used` samples (fewer than
    // a packet's): the rest is carried.
    void carryRest(const std::int16_t* packet, std::size_t used) {
        std::memcpy(samples_.get(), packet + used, (packetSamples_ - used) * sizeof(std::int16_t));
        index_ = used;
    }

    // After the packet the samples were carried from has left the source: `packetsTaken`,
    // the packets every command has taken so far, is what the next GET_WX_CIP must find.
    void heldAt(std::uint64_t packetsTaken) { heldAt_ = packetsTaken; }

    // The start of a GET_WX_CIP: the carried samples go to the beginning of `out` when no
    // packet was taken since they were carried, else they are dropped with a line; returns
    // how many went. Nothing is carried after it.
    std::size_t moveInto(std::int16_t* out, std::uint64_t packetsTaken, const base::Messages& messages) {
        const std::size_t count = carried();
        index_ = packetSamples_;
        if (count == 0) return 0;
        if (packetsTaken != heldAt_) {
            messages.warn(base::Stream::err,
                          "[pulsetap] GET_WX_CIP: dropped %zu samples carried from the CIP before: another command "
                          "took packets since\n",
                          count);
            return 0;
        }
        std::memcpy(out, samples_.get(), count * sizeof(std::int16_t));
        return count;
    }

    // The carried samples, oldest first (after carryWhole: the packet's).
    const std::int16_t* samples() const { return samples_.get(); }
    std::size_t carried() const { return packetSamples_ - index_; }
    // Where the carried samples began in their packet.
    std::size_t index() const { return index_; }

private:
    const std::size_t packetSamples_;
    std::unique_ptr<std::int16_t[]> samples_;
    std::size_t index_;
    std::uint64_t heldAt_ = 0;
};

}  // namespace pulsetap
}  // namespace sdr
}  // namespace corvid
