// pulsetap, stream build: LAST_CIP, what the last PRI or CIP a request delivered is, in the
// stream's terms (StreamPlace.hpp).
#include <limits>

#include "mexutil/LastCipReport.hpp"
#include "pulsetap.hpp"

using namespace corvid::sdr::pulsetap;  // the build's own code, beside MexFunction

matlab::data::StructArray MexFunction::lastCipReport() {
    const StreamDelivery& d = lastCip;
    const bool delivered = d.first.datagram != 0;
    auto number = [&](double value) { return factory.createScalar(value); };
    auto byteOf = [&](const StreamPlace& place, std::uint64_t add) {
        return number(delivered ? static_cast<double>(place.byteOffset() + add) : 0.0);
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    return mexutil::lastCipReport(
        factory, d.record,
        {{"datagrams", number(static_cast<double>(d.record.arrival.records))},
         {"firstDatagram", number(static_cast<double>(d.first.datagram))},
         {"lastDatagram", number(static_cast<double>(d.last.datagram))},
         {"firstByte", byteOf(d.first, 0)},
         {"lastByte", byteOf(d.last, sizeof(std::uint16_t) - 1)},  // the last byte of its last sample
         {"markersFound", number(d.markerFound ? 1.0 : 0.0)},
         {"markerByte", number(d.markerFound ? static_cast<double>(d.marker.byteOffset()) : nan)}},
        {});
}
