// pulsetap, packet build: weather mode. INIT_PRI_WX finds the first PRI after a drop of
// packets; GET_WX_CIP cuts CIPs of 207840 samples out of the continuous stream, carrying
// the rest of the packet that ended one CIP over to the next (src/korv_mex/weathercarryover.hpp).
// Both wait on the queue's arrival signal when it is empty and give up once their quiet
// time adds up to GiveUpWithoutPackets.
#include <cstdio>
#include <cstring>

#include "korv_mex/pulsetap.hpp"
#include "base/TakeOutcome.hpp"
#include "mexutil/Arguments.hpp"

namespace md = matlab::data;
using corvid::base::TakeOutcome;
using corvid::sdr::TarnPacket;

void MexFunction::initPriWx(mexutil::Outputs outputs, mexutil::Inputs inputs,
                            const mexutil::ErrorReporter& errors) {
    if (acquisitionStopped()) return mexutil::requestWhileStopped(errors, outputs, "INIT_PRI_WX", "pulsetap(1)");
    if (haltedAndDrained()) return mexutil::requestWhileHalted(errors, outputs, "INIT_PRI_WX", haltedCollection());
    // Both outputs are set: without output 1 the call fails here, before any packet is taken.
    mexutil::CallNeeds("INIT_PRI_WX").array(md::ArrayType::DOUBLE, geometry.priSamples).outputs(2).check(errors, inputs,
                                                                                                      outputs);
    md::TypedArray<double> pri(std::move(inputs[1]));

    messages.note(corvid::base::Stream::out, "MEX: Discarding data\n");
    TakeOutcome taken = TakeOutcome::record;
    UDP::RequestWait wait = requestWait();
    for (std::size_t dropped = 0; dropped < geometry.wxDiscardPackets && taken == TakeOutcome::record; ++dropped) {
        taken = nextPacket(wait.deadline).outcome;
        if (taken == TakeOutcome::record) popPacket();
    }
    messages.note(corvid::base::Stream::out, "MEX: Looking for PRI marker \n");
    // Packets are PRI-aligned, so the next packet's element 0 is a PRI start: that packet
    // becomes the carry-over, and the first GET_WX_CIP begins with the PRI returned here.
    if (taken == TakeOutcome::record) {
        const auto packet = nextPacket(wait.deadline);
        taken = packet.outcome;
        if (packet) {
            UDPRem.carryWhole(packet.record->data);
            carriedSpan = corvid::sdr::pulsetap::PacketSpan::of(packet.record->header.sequenceNumber, nextStamp());
            popPacket();
        }
    }
    const bool found = taken == TakeOutcome::record;
    if (found) {
        double* out = mexutil::contiguousElements(pri);
        const std::int16_t* samples = UDPRem.samples();
        for (std::size_t i = 0; i < geometry.priSamples; ++i) out[i] = samples[i];
        lastCip.delivered("INIT_PRI_WX", "PRI", "weather", carriedSpan);
    } else {
        reportGiveUp("INIT_PRI_WX", wait.facts(taken), "status 0, the array unchanged");
    }
    outputs[1] = std::move(pri);
    outputs[0] = factory.createScalar<double>(found ? 1.0 : 0.0);
}

void MexFunction::getWxCip(mexutil::Outputs outputs, mexutil::Inputs inputs,
                           const mexutil::ErrorReporter& errors) {
    if (acquisitionStopped()) return mexutil::requestWhileStopped(errors, outputs, "GET_WX_CIP", "pulsetap(1)");
    if (haltedAndDrained()) return mexutil::requestWhileHalted(errors, outputs, "GET_WX_CIP", haltedCollection());
    const std::size_t cipSamples = geometry.wxCipSamples;
    // Both outputs are set: without output 1 the call fails here, before any packet is taken.
    mexutil::CallNeeds("GET_WX_CIP").array(md::ArrayType::INT16, cipSamples).outputs(2).check(errors, inputs, outputs);
    md::TypedArray<std::int16_t> cip(std::move(inputs[1]));

    const std::size_t P = geometry.packetSamples;
    std::int16_t* out = mexutil::contiguousElements(cip);  // the CIP is assembled in the caller's array
    std::size_t position = UDPRem.moveInto(out);  // carried samples are in this CIP now
    // Its packets: the one the carried samples came from, if any, and each one taken.
    corvid::sdr::pulsetap::PacketSpan span = position != 0 ? carriedSpan : corvid::sdr::pulsetap::PacketSpan();

    bool complete = false;
    TakeOutcome taken = TakeOutcome::record;
    UDP::RequestWait wait = requestWait();
    while (!complete) {
        const auto take = nextPacket(wait.deadline);
        taken = take.outcome;
        if (!take) break;
        const TarnPacket* packet = take.record;
        const std::uint32_t sequenceNumber = packet->header.sequenceNumber;
        const std::int64_t stamp = nextStamp();
        span.add(sequenceNumber, stamp);
        const std::size_t need = cipSamples - position;
        if (need < P) {
            std::memcpy(out + position, packet->data, need * sizeof(std::int16_t));
            UDPRem.carryRest(packet->data, need);
            carriedSpan = corvid::sdr::pulsetap::PacketSpan::of(sequenceNumber, stamp);
            position += need;
        } else {
            std::memcpy(out + position, packet->data, P * sizeof(std::int16_t));
            position += P;
        }
        popPacket();
        // A CIP that ends with a whole packet is complete at once; nothing is carried.
        complete = position == cipSamples;
    }
    if (complete) lastCip.delivered("GET_WX_CIP", "CIP", "weather", span);
    if (!complete) {
        // Gave up: what was assembled is delivered, the rest is zero, and nothing is carried
        // over (whole packets were used up, or none came at all).
        std::memset(out + position, 0, (cipSamples - position) * sizeof(std::int16_t));
        reportGiveUp("GET_WX_CIP", wait.facts(taken),
                     "status 0, " + std::to_string(position) + " of " + std::to_string(cipSamples) +
                         " samples, zeros after them");
    }
    outputs[1] = cip;
    outputs[0] = factory.createScalar<double>(complete ? 1.0 : 0.0);
}
