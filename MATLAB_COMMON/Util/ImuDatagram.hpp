// The listener's step for one received datagram: does it carry an IMU record, and if so,
// the record. Kept apart from the listener so the fuzz target runs the very same code.
#pragma once

#include <cstddef>
#include <cstring>

#include "imumeta.hpp"

// Copies the first 56 bytes of a datagram into `record` and returns true. A datagram shorter
// than a record would leave stale bytes of an earlier one in the record's tail, so it is
// dropped: false, `record` untouched. Reads nothing past `length`; bytes from 56 on are
// never looked at. Allocates nothing.
inline bool takeImuDatagram(const void* payload, std::size_t length, imuData& record) noexcept {
    if (payload == nullptr || length < sizeof(imuData)) return false;
    std::memcpy(&record, payload, sizeof record);
    return true;
}
