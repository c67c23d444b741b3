// pulsetap, packet build: UAS mode. One PRI (INIT_PRI_UAS) and CIPs of 80 packets with the
// platform's attitude and position (GET_UAS_CIP). Both take packets while they flow, wait
// on the queue's arrival signal when it is empty (a short spin, then asleep), and give up
// once their quiet time adds up to GiveUpWithoutPackets. This file checks the arguments and
// sets the outputs; the assembly, with the kept samples of a call that gave up part-way and
// the CIP's navigation, is in packetassembly.hpp.
#include <limits>
#include <string>

#include "korv_mex/pulsetap.hpp"
#include "mexutil/Arguments.hpp"

namespace md = matlab::data;
using corvid::sdr::pulsetap::CipNavigation;

namespace {
// Outputs 2 to 5: the CIP's navigation, NaN singles while its navigation packet was not taken.
void setNavigation(const mexutil::Outputs& outputs, md::ArrayFactory& factory, const CipNavigation& navigation) {
    const float none = std::numeric_limits<float>::quiet_NaN();
    outputs[5] = factory.createScalar<float>(navigation.taken ? navigation.longitude : none);
    outputs[4] = factory.createScalar<float>(navigation.taken ? navigation.latitude : none);
    outputs[3] = factory.createScalar<float>(navigation.taken ? navigation.elevation : none);
    outputs[2] = factory.createScalar<float>(navigation.taken ? navigation.yaw : none);
}
}  // namespace

void MexFunction::initPriUas(mexutil::Outputs outputs, mexutil::Inputs inputs,
                             const mexutil::ErrorReporter& errors) {
    // Halted, it returns nothing, as the other requests do, before it looks at its arguments.
    // Stopped, it answers with its array and status 0, so its needs come first then.
    if (!acquisitionStopped() && haltedAndDrained())
        return mexutil::requestWhileHalted(errors, outputs, "INIT_PRI_UAS", haltedCollection());
    mexutil::CallNeeds("INIT_PRI_UAS")
        .array(md::ArrayType::DOUBLE, assembly.geometry.priSamples)
        .outputs(2)
        .check(errors, inputs, outputs);
    md::TypedArray<double> pri(std::move(inputs[1]));
    // Before START and after STOP nothing is delivered: status 0, the array as it came.
    bool delivered = false;
    if (!acquisitionStopped()) {
        corvid::sdr::pulsetap::PacketRequest packetsOfCall = request();
        delivered = assembly.initPriUas(packetsOfCall, mexutil::contiguousElements(pri));
        if (!delivered) reportGiveUp("INIT_PRI_UAS", packetsOfCall.giveUpFacts(), "status 0, the array unchanged");
    }
    outputs[1] = std::move(pri);
    outputs[0] = factory.createScalar<double>(delivered ? 1.0 : 0.0);
    messages.note(corvid::base::Stream::err, "setting outputs in INITIAL PRI\n");
}

void MexFunction::getUasCip(mexutil::Outputs outputs, mexutil::Inputs inputs,
                            const mexutil::ErrorReporter& errors) {
    if (acquisitionStopped()) return mexutil::requestWhileStopped(errors, outputs, "GET_UAS_CIP", "pulsetap(1)");
    if (haltedAndDrained()) return mexutil::requestWhileHalted(errors, outputs, "GET_UAS_CIP", haltedCollection());
    const std::size_t cipSamples = assembly.geometry.uasCipSamples();
    // All six outputs are set; with fewer the call fails here, before any packet is taken,
    // so a wrong call loses nothing.
    mexutil::CallNeeds("GET_UAS_CIP").array(md::ArrayType::INT16, cipSamples).outputs(6).check(errors, inputs, outputs);
    md::TypedArray<std::int16_t> cip(std::move(inputs[1]));

    corvid::sdr::pulsetap::PacketRequest packetsOfCall = request();
    // Packets go straight into the caller's array.
    const corvid::sdr::pulsetap::CipOutcome outcome =
        assembly.getUasCip(packetsOfCall, mexutil::contiguousElements(cip));
    if (!outcome.complete)
        reportCipGiveUp("GET_UAS_CIP", packetsOfCall, outcome.filled, cipSamples, " kept for the next call");
    outputs[0] = factory.createScalar<double>(outcome.complete ? 1.0 : 0.0);
    outputs[1] = cip;
    setNavigation(outputs, factory, outcome.navigation);
    if (!outcome.complete || cipcount % 20 != 0) return;
    const corvid::sdr::pulsetap::PacketNavigation& last = outcome.last;
    messages.note(corvid::base::Stream::err,
                  "[pulsetap] CIP: %u, queue size:%zu, pcount: %llu lat: %g lon: %g yaw: %g el: %g time: %llu"
                  ", behind: %.1f s\n",
                  static_cast<unsigned>(cipcount), packets->size(), static_cast<unsigned long long>(pcount),
                  static_cast<double>(last.latitude), static_cast<double>(last.longitude),
                  static_cast<double>(last.yaw), static_cast<double>(last.elevation),
                  static_cast<unsigned long long>(last.systimenanos), secondsBehind());
}
