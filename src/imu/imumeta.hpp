// Navigation and attitude block of a radar packet, as the radar's navigation unit fills it.
// A byte image of the wire format: every field at its natural alignment, the padding part
// of the format. Only systimenanos, ypr[0..1] and lle[0..1] are ever read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace corvid {
namespace sdr {
namespace imu {

struct YPRDataTarn {
    std::uint32_t hasFix = 0;
    std::uint32_t isStable = 0;
    std::uint64_t gpstime = 0;
    std::uint64_t startticks = 0;
    std::uint64_t systimenanos = 0;  // printed as the " time: " of the CIP diagnostic line
    float ypr[3] = {0, 0, 0};         // yaw, pitch (returned as elevation), roll
    float lle[3] = {0, 0, 0};         // latitude, longitude, elevation
    float ang[3] = {0, 0, 0};
    float acc[3] = {0, 0, 0};
    float yprplatform[3] = {0, 0, 0};
    // 4 bytes of padding follow (the block is 8-byte aligned); never interpreted.
};

static_assert(sizeof(YPRDataTarn) == 96, "navigation block is 96 bytes on the wire");
static_assert(alignof(YPRDataTarn) == 8, "navigation block is 8-byte aligned");
static_assert(std::is_standard_layout<YPRDataTarn>::value && std::is_trivially_copyable<YPRDataTarn>::value,
              "navigation block is copied as raw bytes");
static_assert(offsetof(YPRDataTarn, hasFix) == 0, "hasFix");
static_assert(offsetof(YPRDataTarn, isStable) == 4, "isStable");
static_assert(offsetof(YPRDataTarn, gpstime) == 8, "gpstime");
static_assert(offsetof(YPRDataTarn, startticks) == 16, "startticks");
static_assert(offsetof(YPRDataTarn, systimenanos) == 24, "systimenanos");
static_assert(offsetof(YPRDataTarn, ypr) == 32, "ypr");
static_assert(offsetof(YPRDataTarn, lle) == 44, "lle");
static_assert(offsetof(YPRDataTarn, ang) == 56, "ang");
static_assert(offsetof(YPRDataTarn, acc) == 68, "acc");
static_assert(offsetof(YPRDataTarn, yprplatform) == 80, "yprplatform");

}  // namespace imu
}  // namespace sdr
}  // namespace corvid
