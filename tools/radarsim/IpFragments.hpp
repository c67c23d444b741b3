// Puts IPv4 fragments of one datagram back together, as the receiver's kernel does, so a
// capture taken where the radar's 27840-byte packets travel in fragments replays whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

namespace radarsim {

// Single-threaded: owned by the UdpFrames of one replay.
class IpFragments {
public:
    // What one fragment does: nothing yet (held), or it completed its datagram.
    struct Result {
        bool complete = false;
        std::vector<std::uint8_t> payload;  // the reassembled IP payload (complete only)
        std::size_t frames = 0;             // fragments that made it (complete only)
    };

    // One fragment's identity and place: `offset` in bytes, `more` the More Fragments flag.
    // Never throws for hostile input: a fragment that overlaps, or reaches past 65535
    // bytes, is held like any other and at worst never completes.
    Result add(std::uint32_t source, std::uint32_t destination, std::uint16_t id, std::uint8_t protocol,
               std::size_t offset, bool more, const std::uint8_t* bytes, std::size_t length);

    // Fragments held for datagrams that have not completed (or were given up for room).
    std::size_t heldFrames() const;
    std::size_t abandonedFrames() const { return abandonedFrames_; }

private:
    struct Datagram {
        std::uint32_t source, destination;
        std::uint16_t id;
        std::uint8_t protocol;
        std::vector<std::uint8_t> bytes;
        std::vector<std::pair<std::size_t, std::size_t>> pieces;  // [begin, end) received
        std::size_t total = 0;                                     // known once the last fragment came
        std::size_t frames = 0;
    };
    bool covered(Datagram& d) const;

    // 64 datagrams in reassembly at once: the radar sends one at a time, so more than a few
    // open means their other fragments are not in the capture; the oldest is given up.
    static constexpr std::size_t MaxOpen = 64;
    std::deque<Datagram> open_;
    std::size_t abandonedFrames_ = 0;
};

}  // namespace radarsim
