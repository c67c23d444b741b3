// The IMU record path fed arbitrary datagrams: the listener's step (takeImuDatagram), then
// what TIME does with a record it reports (the struct fields and the record line).
//
// The input is a sequence of datagrams, each in a buffer of exactly its own length, so
// AddressSanitizer catches any read past the end. After every datagram:
//   - one of at least 56 bytes is taken, and the record equals its first 56 bytes;
//   - a shorter one is refused and leaves the record as it was;
//   - a taken record comes back in the struct bit for bit, in the right classes, with a
//     twelfth field untouched, and its record line reads back to the same flags and times.
#include <fuzzer/FuzzedDataProvider.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ImuDatagram.hpp"
#include "ImuRecordOutput.hpp"
#include "MatlabDataArray.hpp"
#include "imumeta.hpp"

namespace nw = corvid::sdr::navwatch;

namespace {

void require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

template <typename T>
T scalarOf(const matlab::data::Array& field) {
    const matlab::data::TypedArray<T> typed(field);  // throws if the class is wrong
    require(typed.getNumberOfElements() == 1, "each field is 1-by-1");
    return *typed.begin();
}

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void checkStructFields(const imuData& record) {
    static const std::vector<std::string> names = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "extra"};
    matlab::data::ArrayFactory factory;
    matlab::data::StructArray fields = factory.createStructArray({1, 1}, names);
    fields[0]["extra"] = factory.createScalar<double>(42);
    nw::writeImuRecordFields(factory, fields, record);

    require(scalarOf<std::uint8_t>(fields[0]["a"]) == record.hasFix, "hasFix in field 1");
    require(scalarOf<std::uint8_t>(fields[0]["b"]) == record.isStable, "isStable in field 2");
    require(scalarOf<std::uint64_t>(fields[0]["c"]) == record.gpstime, "gpstime in field 3");
    require(scalarOf<std::uint64_t>(fields[0]["d"]) == record.startticks, "startticks in field 4");
    require(scalarOf<std::uint64_t>(fields[0]["e"]) == record.systimenanos, "systimenanos in field 5");
    const float floats[] = {record.ypr0, record.ypr1, record.ypr2, record.lle0, record.lle1, record.lle2};
    const char* floatFields[] = {"f", "g", "h", "i", "j", "k"};
    for (int n = 0; n < 6; ++n) require(sameBits(scalarOf<float>(fields[0][floatFields[n]]), floats[n]), "float field");
    require(scalarOf<double>(fields[0]["extra"]) == 42, "a twelfth field keeps its value");
}

void checkRecordLine(const imuData& record) {
    char* text = nullptr;
    std::size_t length = 0;
    std::FILE* out = open_memstream(&text, &length);
    require(out != nullptr, "open_memstream");
    nw::printImuRecordLine(out, record);
    std::fclose(out);

    require(length > 0 && text[length - 1] == '\n' && std::memchr(text, '\n', length) == text + length - 1,
            "one line, ending in a line end");
    int hasFix = -1, isStable = -1, used = 0;
    long long times[3] = {};
    const int matched = std::sscanf(text, "%d, %d %lli, %lli, %lli, %n", &hasFix, &isStable, &times[0], &times[1],
                                    &times[2], &used);
    require(matched == 5 && used > 0, "the line starts with two flags and three times");
    require(hasFix == record.hasFix && isStable == record.isStable, "flags in the line");
    require(times[0] == static_cast<long long>(record.gpstime) && times[1] == static_cast<long long>(record.startticks) &&
                times[2] == static_cast<long long>(record.systimenanos),
            "times in the line, as signed 64-bit values");
    int separators = 0;
    for (const char* p = text + used; *p != '\0'; ++p) separators += (*p == ',');
    require(separators == 5, "six floats after the times");
    std::free(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    imuData record;
    std::memset(&record, 0xA5, sizeof record);
    imuData expected = record;

    while (input.remaining_bytes() > 0) {
        // Lengths around a record's size matter most; the rest of the input is one datagram.
        const std::size_t wanted = input.ConsumeIntegralInRange<std::size_t>(0, 2 * sizeof(imuData));
        const std::vector<std::uint8_t> datagram = input.ConsumeBytes<std::uint8_t>(wanted);
        const bool taken = nw::takeImuDatagram(datagram.empty() ? nullptr : datagram.data(), datagram.size(), record);
        require(taken == (datagram.size() >= sizeof(imuData)), "taken exactly when at least 56 bytes came");
        if (taken) std::memcpy(&expected, datagram.data(), sizeof expected);
        require(std::memcmp(&record, &expected, sizeof record) == 0,
                "the record is the first 56 bytes of the last full datagram");
        if (taken) {
            checkStructFields(record);
            checkRecordLine(record);
        }
    }
    return 0;
}
