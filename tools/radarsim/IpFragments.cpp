/*
 * Collects IPv4 fragments by source, destination, id and protocol until their byte ranges leave no
 * hole, then hands out the joined payload and forgets the datagram. add() copies each piece into
 * place and asks covered() whether the whole is there, so pieces may arrive in any order. At most
 * MaxOpen datagrams wait, and the one opened first gives way to a new one.
 */
#include "IpFragments.hpp"

#include <algorithm>
#include <cstring>

namespace radarsim {

namespace {
constexpr std::size_t MaxIpPayload = 65535;  // the most an IPv4 datagram can carry, any more is damage
}

IpFragments::Result IpFragments::add(std::uint32_t source, std::uint32_t destination, std::uint16_t id,
                                     std::uint8_t protocol, std::size_t offset, bool more,
                                     const std::uint8_t* bytes, std::size_t length) {
    auto it = std::find_if(open_.begin(), open_.end(), [&](const Datagram& d) {
        return d.source == source && d.destination == destination && d.id == id && d.protocol == protocol;
    });
    if (it == open_.end()) {
        if (open_.size() == MaxOpen) {
            abandonedFrames_ += open_.front().frames;
            open_.pop_front();
        }
        open_.push_back(Datagram{source, destination, id, protocol, {}, {}, 0, 0});
        // push_back invalidates deque iterators, so the one from the search cannot be used any
        // more.
        it = std::prev(open_.end());
    }
    Datagram& d = *it;
    ++d.frames;
    const std::size_t end = offset + length;
    if (end > MaxIpPayload) return {};
    if (d.bytes.size() < end) d.bytes.resize(end);
    if (length) std::memcpy(d.bytes.data() + offset, bytes, length);
    d.pieces.emplace_back(offset, end);
    if (!more) d.total = end;
    if (!covered(d)) return {};
    Result done;
    done.complete = true;
    done.frames = d.frames;
    done.payload = std::move(d.bytes);
    done.payload.resize(d.total);
    open_.erase(it);
    return done;
}

bool IpFragments::covered(Datagram& d) const {
    if (d.total == 0) return false;
    std::sort(d.pieces.begin(), d.pieces.end());
    std::size_t reached = 0;
    for (const auto& piece : d.pieces) {
        // With pieces sorted by start, one that begins past the bytes reached so far proves a
        // hole: after [0, 1480), a piece at 2960 leaves 1480 to 2959 missing.
        if (piece.first > reached) return false;
        reached = std::max(reached, piece.second);
    }
    return reached >= d.total;
}

std::size_t IpFragments::heldFrames() const {
    std::size_t frames = 0;
    for (const Datagram& d : open_) frames += d.frames;
    return frames;
}

}  // namespace radarsim
