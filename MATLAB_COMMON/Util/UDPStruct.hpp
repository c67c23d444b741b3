// One datagram of the radar's raw sample stream, and the queue that carries datagrams from
// the producer thread to the MATLAB thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/CountedQueue.hpp"

namespace corvid {
namespace sdr {
namespace pulsetap {

// The radar sends 4096 samples of 16 bits per datagram, with no header.
constexpr std::size_t Samples_Per_Datagram = 4096;
constexpr std::size_t Datagram_Bytes = Samples_Per_Datagram * sizeof(std::uint16_t);  // 8192

// One datagram slot: the samples in the byte order in which they arrived (never swapped).
// The producer receives each datagram straight into its slot (a longer one is cut to it).
struct UDPStruct {
    std::uint16_t data[Samples_Per_Datagram];
};
static_assert(sizeof(UDPStruct) == 8192, "a slot is exactly one datagram");

// 1024 slots per block: 8 MiB blocks, made ready (mapped and touched) before the producer
// needs them (src/base/CountedQueue.hpp), so a growing backlog costs the producer neither
// an allocation nor a page fault.
constexpr std::size_t Queue_Block_Slots = 1024;
// 800 x 4096 datagrams (about 27 GB) at most, fewer where the backlog's memory budget says
// so; blocks are made only as a backlog grows into them.
constexpr std::size_t Queue_Capacity = 800 * 4096;  // 3,276,800

using DatagramQueue = corvid::base::CountedQueue<UDPStruct>;

}  // namespace pulsetap
}  // namespace sdr
}  // namespace corvid
