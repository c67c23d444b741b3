#include "ImuRecordOutput.hpp"

#include <string>
#include <vector>

namespace corvid {
namespace sdr {
namespace navwatch {

void writeImuRecordFields(matlab::data::ArrayFactory& factory, matlab::data::StructArray& record,
                          const imuData& values) {
    std::vector<std::string> names;
    for (const auto& name : record.getFieldNames()) {
        if (names.size() == imuRecordFieldCount) break;
        names.emplace_back(name);
    }
    record[0][names[0]] = factory.createScalar<std::uint8_t>(values.hasFix);
    record[0][names[1]] = factory.createScalar<std::uint8_t>(values.isStable);
    record[0][names[2]] = factory.createScalar<std::uint64_t>(values.gpstime);
    record[0][names[3]] = factory.createScalar<std::uint64_t>(values.startticks);
    record[0][names[4]] = factory.createScalar<std::uint64_t>(values.systimenanos);
    record[0][names[5]] = factory.createScalar<float>(values.ypr0);
    record[0][names[6]] = factory.createScalar<float>(values.ypr1);
    record[0][names[7]] = factory.createScalar<float>(values.ypr2);
    record[0][names[8]] = factory.createScalar<float>(values.lle0);
    record[0][names[9]] = factory.createScalar<float>(values.lle1);
    record[0][names[10]] = factory.createScalar<float>(values.lle2);
}

void printImuRecordLine(std::FILE* out, const imuData& values) {
    std::fprintf(out, "%d, %d ", values.hasFix, values.isStable);
    std::fprintf(out, "%lli, %lli, %lli, ", static_cast<long long>(values.gpstime),
                 static_cast<long long>(values.startticks), static_cast<long long>(values.systimenanos));
    std::fprintf(out, "%.4f, %.4f, %.4f, ", values.ypr0, values.ypr1, values.ypr2);
    std::fprintf(out, "%.4f, %.4f, %.4f\n", values.lle0, values.lle1, values.lle2);
    std::fflush(out);
}

}  // namespace navwatch
}  // namespace sdr
}  // namespace corvid
