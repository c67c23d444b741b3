// corvid::sdr::pulsetap::KeptCipSamples: the samples of a UAS CIP that a GET_UAS_CIP gave up on
// part-way, kept for the next call, and the rule by which they go on.
//
// A CIP is packets that follow on. Kept samples continue a CIP only when nothing else took
// a packet since they were kept (they end where the queue began) and the next packet is
// the one after the last of them; otherwise they are dropped, with one line on standard
// error that says how many and why. The navigation of the CIP (that of its navigation
// packet, the 20th) is kept with them when that packet was among them, and goes on or is
// dropped with them: the CIP that completes returns it, whichever call took the packet.
//
// MATLAB's thread only. Holds at most one CIP less a packet; its buffer is reserved once,
// so no call allocates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/Messages.hpp"

namespace corvid {
namespace sdr {
namespace pulsetap {

// The attitude and position a UAS CIP returns: those of its navigation packet.
struct CipNavigation {
    float yaw = 0, elevation = 0, latitude = 0, longitude = 0;
    bool taken = false;  // false until the CIP's navigation packet was taken
};

class KeptCipSamples {
public:
    explicit KeptCipSamples(std::size_t cipSamples) { samples_.reserve(cipSamples); }

    bool empty() const { return samples_.empty(); }
    std::size_t size() const { return samples_.size(); }

    // Nothing kept, nothing resumed: what was kept is not spliced to what comes next.
    void clear() {
        samples_.clear();
        resumed_ = 0;
    }

    // The start of a GET_UAS_CIP, after its arguments were checked: the kept samples go to
    // the beginning of `out` when no packet was taken since they were kept (`packetsTaken`:
    // packets taken by every command so far), else they are dropped with a line. Returns
    // how many went to `out`, and sets `navigation` to what was kept with them (nothing
    // taken when none went); nothing is kept after it.
    std::size_t resumeInto(std::int16_t* out, std::uint64_t packetsTaken, const base::Messages& messages,
                           CipNavigation& navigation) {
        const std::size_t count = samples_.size();
        resumed_ = 0;
        navigation = CipNavigation{};
        if (count == 0) return 0;
        if (packetsTaken != keptAtPacketsTaken_) {
            samples_.clear();
            messages.warn(base::Stream::err,
                          "[pulsetap] GET_UAS_CIP: dropped %zu samples kept from an unfinished CIP: another command "
                          "took packets since\n",
                          count);
            return 0;
        }
        std::memcpy(out, samples_.data(), count * sizeof(std::int16_t));
        samples_.clear();
        resumed_ = count;
        navigation = navigation_;
        return count;
    }

    // Each packet the call takes, numbered `sequenceNumber`, before its samples go in at
    // `filled`: where they go. For the call's first packet after resumed samples, that is 0
    // when it does not follow the last of them (they are dropped, and with them the CIP's
    // `navigation`); otherwise `filled`.
    std::size_t placeNext(std::uint32_t sequenceNumber, std::size_t filled, CipNavigation& navigation) {
        std::size_t at = filled;
        if (resumed_ != 0 && sequenceNumber != static_cast<std::uint32_t>(lastSeq_ + 1)) {
            dropped_ = resumed_;
            droppedAt_ = sequenceNumber;
            droppedAfter_ = lastSeq_;
            at = 0;
            navigation = CipNavigation{};
        }
        resumed_ = 0;
        lastSeq_ = sequenceNumber;
        return at;
    }

    // After the sequence check of the packet placeNext placed: the line for the samples it
    // dropped, if it did.
    void reportDropped(const base::Messages& messages) {
        if (dropped_ == 0) return;
        messages.warn(base::Stream::err,
                      "[pulsetap] GET_UAS_CIP: dropped %zu samples kept from an unfinished CIP: packet %u "
                      "does not follow packet %u, the last of them\n",
                      dropped_, static_cast<unsigned>(droppedAt_), static_cast<unsigned>(droppedAfter_));
        dropped_ = 0;
    }

    // A call gave up: its `count` samples at `samples` (fewer than a CIP) are kept, the last
    // of them from the last packet placeNext saw, with `packetsTaken` as it is now, and the
    // CIP's navigation as far as it was taken.
    void keep(const std::int16_t* samples, std::size_t count, std::uint64_t packetsTaken,
              const CipNavigation& navigation) {
        samples_.assign(samples, samples + count);
        resumed_ = 0;
        keptAtPacketsTaken_ = packetsTaken;
        navigation_ = count != 0 ? navigation : CipNavigation{};
    }

private:
    std::vector<std::int16_t> samples_;
    CipNavigation navigation_;  // of the CIP the kept samples begin
    std::uint64_t keptAtPacketsTaken_ = 0;
    std::uint32_t lastSeq_ = 0;  // the number of the last packet placed
    std::size_t resumed_ = 0;    // samples resumed into the current call, its first packet not yet placed
    std::size_t dropped_ = 0;    // samples placeNext dropped, not yet reported
    std::uint32_t droppedAt_ = 0, droppedAfter_ = 0;
};

}  // namespace pulsetap
}  // namespace sdr
}  // namespace corvid
