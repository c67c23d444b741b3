// imuData: one IMU record, exactly as the navigation unit sends it in each datagram.
//
// The struct is at the same time the wire format and the in-memory type: the listener
// copies the first 56 bytes of a datagram into it unchanged (memcpy, no conversion, no
// validation). Multi-byte fields are little-endian, floats IEEE 754 single precision,
// every field at its natural alignment. The six padding bytes after the two flags are
// part of the format; nobody reads them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

struct imuData {
    std::uint8_t hasFix;    // raw flag byte, not reduced to 0/1
    std::uint8_t isStable;  // raw flag byte; bytes 2-7 are padding
    std::uint64_t gpstime;
    std::uint64_t startticks;
    std::uint64_t systimenanos;
    float ypr0;  // yaw
    float ypr1;  // pitch
    float ypr2;  // roll
    float lle0;  // latitude
    float lle1;  // longitude
    float lle2;  // elevation
};

static_assert(std::is_trivially_copyable<imuData>::value, "imuData is filled by memcpy");
static_assert(std::is_standard_layout<imuData>::value, "offsetof needs a standard-layout type");
static_assert(sizeof(imuData) == 56, "an IMU record is 56 bytes on the wire");
static_assert(offsetof(imuData, hasFix) == 0, "hasFix at byte 0");
static_assert(offsetof(imuData, isStable) == 1, "isStable at byte 1");
static_assert(offsetof(imuData, gpstime) == 8, "gpstime at byte 8, after six padding bytes");
static_assert(offsetof(imuData, startticks) == 16, "startticks at byte 16");
static_assert(offsetof(imuData, systimenanos) == 24, "systimenanos at byte 24");
static_assert(offsetof(imuData, ypr0) == 32, "ypr0 at byte 32");
static_assert(offsetof(imuData, ypr1) == 36, "ypr1 at byte 36");
static_assert(offsetof(imuData, ypr2) == 40, "ypr2 at byte 40");
static_assert(offsetof(imuData, lle0) == 44, "lle0 at byte 44");
static_assert(offsetof(imuData, lle1) == 48, "lle1 at byte 48");
static_assert(offsetof(imuData, lle2) == 52, "lle2 at byte 52");
