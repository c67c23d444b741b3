/*
 * Builds IMU records purely from an index and turns them into their wire image. Two generators
 * fill the host struct, one with a predictable ramp and one with a three-step cycle of extreme
 * values. The serialiser then copies each field to its struct offset over a prefilled buffer. No
 * state is kept between calls, so the same index gives the same bytes each time.
 */
#include "ImuRecords.hpp"

#include <cstring>

namespace imusim {

// Copies the bits instead of converting the number: 0x3F800000 becomes 1.0f, where a cast would
// give 1065353216.0f. memcpy does this without breaking the aliasing rules.
float floatFromBits(std::uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::uint32_t bitsOfFloat(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

imuData rampRecord(std::uint64_t i) {
    imuData r{};
    r.hasFix = static_cast<std::uint8_t>(i % 2);
    // Together the two flags pass through all four combinations every four records: 0/0, 1/0, 0/1,
    // 1/1.
    r.isStable = static_cast<std::uint8_t>((i / 2) % 2);
    r.gpstime = 1400000000000ull + 100ull * i;
    r.startticks = i;
    r.systimenanos = 1700000000000000000ull + 10000000ull * i;
    // Record 1443 gives ypr0 = 3 / 4 = 0.75, ypr1 = 66 / 4 - 10 = 6.5 and ypr2 = (8 - 20) / 2 =
    // -6.
    r.ypr0 = static_cast<float>(i % 1440) / 4.0f;
    r.ypr1 = static_cast<float>(i % 81) / 4.0f - 10.0f;
    r.ypr2 = (static_cast<float>(i % 41) - 20.0f) / 2.0f;
    // Dividing by 1024 keeps the sum exact, since floats near 60 are spaced 2^-18 apart; dividing
    // by 1000 would round.
    r.lle0 = 59.5f + static_cast<float>(i % 1000) / 1024.0f;
    r.lle1 = 18.0f + static_cast<float>(i % 1000) / 1024.0f;
    r.lle2 = 100.0f + static_cast<float>(i % 100) / 2.0f;
    return r;
}

imuData edgeRecord(std::uint64_t index) {
    constexpr std::uint64_t twoTo63 = 1ull << 63;
    imuData r{};
    // Index 4 leaves remainder 1 and takes the second record. A new case needs edgeRecordCount
    // raised as well, or it is not reached.
    switch (index % edgeRecordCount) {
        case 0:
            r.hasFix = 255;
            r.isStable = 255;
            r.gpstime = twoTo63;
            r.startticks = UINT64_MAX;
            r.systimenanos = 0;
            r.ypr0 = floatFromBits(0x7FC00000u);  // the default quiet NaN
            r.ypr1 = floatFromBits(0x7F800000u);  // +infinity
            r.ypr2 = floatFromBits(0xFF800000u);  // -infinity
            r.lle0 = floatFromBits(0x7FC12345u);  // quiet NaN with a payload
            r.lle1 = floatFromBits(0x80000000u);  // -0
            r.lle2 = floatFromBits(0x00000001u);  // smallest subnormal
            break;
        case 1:
            r.hasFix = 0;
            r.isStable = 255;
            r.gpstime = UINT64_MAX;
            r.startticks = twoTo63;
            r.systimenanos = twoTo63 + 1;
            r.ypr0 = floatFromBits(0xFFC00001u);  // negative quiet NaN with a payload
            r.ypr1 = floatFromBits(0x7F7FFFFFu);  // FLT_MAX
            r.ypr2 = floatFromBits(0xFF7FFFFFu);  // -FLT_MAX
            r.lle0 = floatFromBits(0x7F800000u);
            r.lle1 = floatFromBits(0xFF800000u);
            r.lle2 = floatFromBits(0x7FFFFFFFu);  // quiet NaN, every payload bit set
            break;
        // Reached for remainder 2, the one value left of the modulo by 3.
        default:
            r.hasFix = 255;
            r.isStable = 0;
            r.gpstime = twoTo63 + 12345;
            r.startticks = 0;
            r.systimenanos = UINT64_MAX;
            r.ypr0 = 0.0f;
            r.ypr1 = -1.5f;
            r.ypr2 = floatFromBits(0x00800000u);  // FLT_MIN
            r.lle0 = floatFromBits(0x807FFFFFu);  // largest negative subnormal
            r.lle1 = 90.0f;
            r.lle2 = -180.0f;
            break;
    }
    return r;
}

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "fields are copied in host order, which must be the wire's");

namespace {
// The number of bytes written is the size of T, so the value must be passed in the field's own
// type; a wider one would overwrite its neighbour.
template <typename T>
void put(WireRecord& wire, std::size_t offset, T value) {
    static_assert(sizeof(T) <= 8, "one field");
    std::memcpy(wire.data() + offset, &value, sizeof value);  // the host is little-endian, as the wire
}
}  // namespace

WireRecord toWire(const imuData& r) {
    WireRecord wire;
    // Must come before the fields: no put() touches the padding, so this value stays there.
    // Copying the whole struct instead would send padding bytes of unspecified content.
    wire.fill(0xA5);
    put(wire, offsetof(imuData, hasFix), r.hasFix);
    put(wire, offsetof(imuData, isStable), r.isStable);
    put(wire, offsetof(imuData, gpstime), r.gpstime);
    put(wire, offsetof(imuData, startticks), r.startticks);
    put(wire, offsetof(imuData, systimenanos), r.systimenanos);
    put(wire, offsetof(imuData, ypr0), r.ypr0);
    put(wire, offsetof(imuData, ypr1), r.ypr1);
    put(wire, offsetof(imuData, ypr2), r.ypr2);
    put(wire, offsetof(imuData, lle0), r.lle0);
    put(wire, offsetof(imuData, lle1), r.lle1);
    put(wire, offsetof(imuData, lle2), r.lle2);
    return wire;
}

}  // namespace imusim
