// The listener's step for a received datagram: does it carry an IMU record, and if so, the
// record. Kept apart from the listener so the fuzz target runs the very same code.
#pragma once

#include <cstddef>
#include <cstring>

#include "imumeta.hpp"

namespace corvid {
namespace sdr {
namespace navwatch {

// The length rule: a datagram (of this whole length, also where a receive cut it to fewer
// bytes) carries a record when it holds at least the record's 56 bytes. A shorter one would
// leave stale bytes of an earlier one in the record's tail, so it is dropped. The listener's
// receive loop filters by it; takeImuDatagram applies it.
constexpr bool carriesImuRecord(std::size_t length) noexcept { return length >= sizeof(imuData); }

// Copies the first 56 bytes of a datagram into `record` and returns true when it carries a
// record; otherwise false, `record` untouched. Reads nothing past `length`; bytes from 56
// on are never looked at. Allocates nothing.
inline bool takeImuDatagram(const void* payload, std::size_t length, imuData& record) noexcept {
    if (payload == nullptr || !carriesImuRecord(length)) return false;
    std::memcpy(&record, payload, sizeof record);
    return true;
}

}  // namespace navwatch
}  // namespace sdr
}  // namespace corvid
