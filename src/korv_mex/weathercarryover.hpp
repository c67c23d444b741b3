// corvid::sdr::pulsetap::WeatherCarryOver: the samples one weather CIP leaves for the next. GET_WX_CIP
// cuts CIPs out of the continuous stream of packets; the packet that ends a CIP gives the
// rest of its samples to the next one, and INIT_PRI_WX carries a whole packet, so that the
// first CIP begins with the PRI it returned.
//
// Invariant: 0 <= index() <= the samples of a packet; carried() = packet samples - index().
// A packet's samples are never more than a packet's, so nothing is carried beyond one.
//
// MATLAB's thread only. One buffer of a packet's samples, made at construction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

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

    // The start of a GET_WX_CIP: the carried samples go to the beginning of `out`; returns
    // how many. Nothing is carried after it.
    std::size_t moveInto(std::int16_t* out) {
        const std::size_t count = carried();
        std::memcpy(out, samples_.get(), count * sizeof(std::int16_t));
        index_ = packetSamples_;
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
};

}  // namespace pulsetap
}  // namespace sdr
}  // namespace corvid
