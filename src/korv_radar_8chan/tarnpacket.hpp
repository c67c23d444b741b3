// One radar packet: the datagram is a byte image of TarnPacket (27840 bytes, little-endian,
// natural alignment). Nothing is converted, swapped or validated on the way in; a datagram
// of exactly sizeof(TarnPacket) bytes is a packet, whatever its header says.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "imu/imumeta.hpp"

namespace corvid {
namespace sdr {

constexpr std::size_t PriLenInt16s = 6928;   // samples in one PRI
constexpr std::size_t NumPrisPerPacket = 2;  // PRIs carried by one packet
// The length the weather assembly was laid out for; a packet carries fewer samples
// (PacketLenInt16s), so it only sizes the carry-over buffer.
constexpr std::size_t DataLenInt16s = 16384;
constexpr std::size_t PacketLenInt16s = NumPrisPerPacket * PriLenInt16s;  // 13856

struct TarnHeader {
    // Only syncWord and subSequenceExpected have defaults: a received packet overwrites
    // every byte, so the rest is left as the memory was.
    TarnHeader() : syncWord(0xCAFEBEEF), subSequenceExpected(1) {}

    std::uint32_t syncWord;  // not compared with anything
    std::uint32_t sequenceNumber;
    std::uint16_t subSequenceExpected;
    std::uint16_t subSequenceNumber;
    std::uint32_t totalByteCount;  // not compared with the datagram length
    std::uint64_t timestamp;
    char state[4];
    // 4 bytes of padding follow; never interpreted.
};

struct TarnPacket {
    TarnHeader header;
    imu::YPRDataTarn imudata;
    std::int16_t data[PacketLenInt16s];  // PRI k begins at element k * PriLenInt16s
};

constexpr std::size_t TarnPacketBytes = 27840;

static_assert(sizeof(TarnHeader) == 32, "header is 32 bytes on the wire");
static_assert(offsetof(TarnHeader, syncWord) == 0, "syncWord");
static_assert(offsetof(TarnHeader, sequenceNumber) == 4, "sequenceNumber");
static_assert(offsetof(TarnHeader, subSequenceExpected) == 8, "subSequenceExpected");
static_assert(offsetof(TarnHeader, subSequenceNumber) == 10, "subSequenceNumber");
static_assert(offsetof(TarnHeader, totalByteCount) == 12, "totalByteCount");
static_assert(offsetof(TarnHeader, timestamp) == 16, "timestamp");
static_assert(offsetof(TarnHeader, state) == 24, "state");

static_assert(sizeof(TarnPacket) == TarnPacketBytes, "a packet is 27840 bytes on the wire");
static_assert(offsetof(TarnPacket, header) == 0, "header");
static_assert(offsetof(TarnPacket, imudata) == 32, "imudata");
static_assert(offsetof(TarnPacket, data) == 128, "data");
static_assert(offsetof(TarnPacket, imudata) + offsetof(imu::YPRDataTarn, systimenanos) == 56, "systimenanos");
static_assert(offsetof(TarnPacket, imudata) + offsetof(imu::YPRDataTarn, ypr) == 64, "ypr");
static_assert(offsetof(TarnPacket, imudata) + offsetof(imu::YPRDataTarn, lle) == 76, "lle");
static_assert(offsetof(TarnPacket, imudata) + offsetof(imu::YPRDataTarn, yprplatform) == 112, "yprplatform");
static_assert(std::is_standard_layout<TarnPacket>::value && std::is_trivially_copyable<TarnPacket>::value,
              "a packet is copied as raw bytes");

}  // namespace sdr
}  // namespace corvid
