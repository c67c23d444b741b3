// pulsetap, packet build: LAST_CIP, what the last PRI or CIP a request delivered is.
#include "korv_mex/pulsetap.hpp"
#include "mexutil/LastCipReport.hpp"

// Builds LAST_CIP's MATLAB struct from assembly.lastCip, joining the delivery record with the
// packet span's numbering figures and the kept-samples flag.
matlab::data::StructArray MexFunction::lastCipReport() {
    const corvid::sdr::pulsetap::PacketSpan& span = assembly.lastCip.span;
    // Every figure passes through double, MATLAB's default numeric type: the 32-bit sequence
    // numbers convert exactly, the 64-bit counts do so up to 2^53.
    auto number = [&](double value) { return factory.createScalar(value); };
    return mexutil::lastCipReport(factory, assembly.lastCip.record,
                                  {{"packets", number(static_cast<double>(span.arrival.records))},
                                   {"firstSequence", number(span.firstSequence)},
                                   {"lastSequence", number(span.lastSequence)},
                                   {"gaps", number(static_cast<double>(span.gaps))},
                                   {"packetsMissing", number(static_cast<double>(span.packetsMissing))}},
                                  {{"fromKeptSamples", factory.createScalar(assembly.lastCip.fromKeptSamples)}});
}
