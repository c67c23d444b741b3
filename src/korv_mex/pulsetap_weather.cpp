// pulsetap, packet build: weather mode. INIT_PRI_WX finds the first PRI after a drop of
// packets; GET_WX_CIP cuts CIPs of 207840 samples out of the continuous stream, carrying
// the rest of the packet that ended one CIP over to the next. Both wait on the queue's
// arrival signal when it is empty and give up once their quiet time adds up to
// GiveUpWithoutPackets. This file checks the arguments and sets the outputs; the assembly
// and its carry-over are in packetassembly.hpp.
#include <string>

#include "korv_mex/pulsetap.hpp"
#include "mexutil/Arguments.hpp"

namespace md = matlab::data;

void MexFunction::initPriWx(mexutil::Outputs outputs, mexutil::Inputs inputs,
                            const mexutil::ErrorReporter& errors) {
    if (acquisitionStopped()) return mexutil::requestWhileStopped(errors, outputs, "INIT_PRI_WX", "pulsetap(1)");
    if (haltedAndDrained()) return mexutil::requestWhileHalted(errors, outputs, "INIT_PRI_WX", haltedCollection());
    // Both outputs are set: without output 1 the call fails here, before any packet is taken.
    mexutil::CallNeeds("INIT_PRI_WX")
        .array(md::ArrayType::DOUBLE, assembly.geometry.priSamples)
        .outputs(2)
        .check(errors, inputs, outputs);
    md::TypedArray<double> pri(std::move(inputs[1]));

    corvid::sdr::pulsetap::PacketRequest packetsOfCall = request();
    const bool found = assembly.initPriWx(packetsOfCall, mexutil::contiguousElements(pri));
    if (!found) reportGiveUp("INIT_PRI_WX", packetsOfCall.giveUpFacts(), "status 0, the array unchanged");
    outputs[1] = std::move(pri);
    outputs[0] = factory.createScalar<double>(found ? 1.0 : 0.0);
}

void MexFunction::getWxCip(mexutil::Outputs outputs, mexutil::Inputs inputs,
                           const mexutil::ErrorReporter& errors) {
    if (acquisitionStopped()) return mexutil::requestWhileStopped(errors, outputs, "GET_WX_CIP", "pulsetap(1)");
    if (haltedAndDrained()) return mexutil::requestWhileHalted(errors, outputs, "GET_WX_CIP", haltedCollection());
    const std::size_t cipSamples = assembly.geometry.wxCipSamples;
    // Both outputs are set: without output 1 the call fails here, before any packet is taken.
    mexutil::CallNeeds("GET_WX_CIP").array(md::ArrayType::INT16, cipSamples).outputs(2).check(errors, inputs, outputs);
    md::TypedArray<std::int16_t> cip(std::move(inputs[1]));

    corvid::sdr::pulsetap::PacketRequest packetsOfCall = request();
    // The CIP is assembled in the caller's array.
    const corvid::sdr::pulsetap::CipOutcome outcome =
        assembly.getWxCip(packetsOfCall, mexutil::contiguousElements(cip));
    if (!outcome.complete)
        reportCipGiveUp("GET_WX_CIP", packetsOfCall, outcome.filled, cipSamples, ", zeros after them");
    outputs[1] = cip;
    outputs[0] = factory.createScalar<double>(outcome.complete ? 1.0 : 0.0);
}
