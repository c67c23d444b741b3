// How an IMU record reaches the caller: as the first eleven fields of a struct, and as
// the record line on standard output. Shared by TIME and the fuzz target.
#pragma once

#include <cstddef>
#include <cstdio>

#include "MatlabDataArray.hpp"
#include "imumeta.hpp"

namespace corvid {
namespace sdr {
namespace navwatch {

constexpr std::size_t imuRecordFieldCount = 11;

// Fields 1 to 11 of element 0, by position whatever their names, become 1-by-1 arrays of
// the record's values (flags uint8, times uint64, floats single, all bit for bit). Fields
// after the eleventh and other elements keep their values. The caller has checked that
// `record` has at least eleven fields and one element.
void writeImuRecordFields(matlab::data::ArrayFactory& factory, matlab::data::StructArray& record,
                          const imuData& values);

// The record line: four writes, flags, then the times as signed 64-bit decimals (a time of
// 2^63 or more prints negative), then the floats with four decimals.
void printImuRecordLine(std::FILE* out, const imuData& values);

}  // namespace navwatch
}  // namespace sdr
}  // namespace corvid
