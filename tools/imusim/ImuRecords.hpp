// The IMU simulator's records: a ramp whose every value follows from the record's index,
// and a short cycle of edge values, plus the 56-byte wire image of a record. Tests link
// this to know exactly what record i of a run holds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "imumeta.hpp"

namespace imusim {

using WireRecord = std::array<unsigned char, sizeof(imuData)>;

// Record i of a normal run. Every value is exact in its type (floats are multiples of
// powers of two), so a receiver can compare what it got with what was meant:
//   hasFix = i % 2, isStable = (i / 2) % 2, startticks = i,
//   gpstime = 1400000000000 + 100 i, systimenanos = 1700000000000000000 + 10000000 i,
//   ypr0 = (i % 1440) / 4, ypr1 = (i % 81) / 4 - 10, ypr2 = ((i % 41) - 20) / 2,
//   lle0 = 59.5 + (i % 1000) / 1024, lle1 = 18 + (i % 1000) / 1024, lle2 = 100 + (i % 100) / 2.
imuData rampRecord(std::uint64_t index);

// Edge values, cycled by index: flag bytes of 255, quiet NaNs with payloads and both
// signs, both infinities, -0, the smallest subnormal, FLT_MAX, and times of 2^63 and more.
constexpr std::size_t edgeRecordCount = 3;
imuData edgeRecord(std::uint64_t index);

// A float from its IEEE 754 bit pattern, and back.
float floatFromBits(std::uint32_t bits);
std::uint32_t bitsOfFloat(float value);

// The wire image: fields at their offsets, little-endian, padding bytes 2-7 set to 0xA5
// (receivers must not care what they hold).
WireRecord toWire(const imuData& record);

}  // namespace imusim
