// pulsetap, packet build: UAS mode. One PRI (INIT_PRI_UAS) and CIPs of 80 packets with the
// platform's attitude and position (GET_UAS_CIP). Both take packets while they flow, wait
// on the queue's arrival signal when it is empty (a short spin, then asleep), and give up
// once their quiet time adds up to GiveUpWithoutPackets.
//
// A CIP is 80 packets that follow on. The samples of a call that gave up part-way are kept
// for the next call, with the CIP's navigation (its 20th packet's) once that packet was
// taken, by the rule of KeptCipSamples (src/korv_mex/keptcipsamples.hpp). A gap inside a CIP
// is reported and the CIP still delivered.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "korv_mex/pulsetap.hpp"
#include "base/TakeOutcome.hpp"
#include "mexutil/Arguments.hpp"

namespace md = matlab::data;
namespace ps = corvid::sdr::pulsetap;
using corvid::base::TakeOutcome;
using corvid::sdr::pulsetap::CipNavigation;
using corvid::sdr::TarnPacket;

namespace {
// What the line every 20th CIP shows: the values of the CIP's last packet, read while it is
// still in the queue.
struct Navigation {
    float yaw = 0, elevation = 0, latitude = 0, longitude = 0;
    std::uint64_t systimenanos = 0;
    void takeFrom(const TarnPacket& packet) {
        yaw = packet.imudata.ypr[0];
        elevation = packet.imudata.ypr[1];
        latitude = packet.imudata.lle[0];
        longitude = packet.imudata.lle[1];
        systimenanos = packet.imudata.systimenanos;
    }
};

CipNavigation navigationOf(const TarnPacket& packet) {
    return CipNavigation{packet.imudata.ypr[0], packet.imudata.ypr[1], packet.imudata.lle[0], packet.imudata.lle[1],
                         true};
}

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
    mexutil::CallNeeds("INIT_PRI_UAS").array(md::ArrayType::DOUBLE, geometry.priSamples).outputs(2).check(errors, inputs,
                                                                                                       outputs);
    md::TypedArray<double> pri(std::move(inputs[1]));
    // Before START and after STOP nothing is delivered: status 0, the array as it came.
    bool delivered = false;
    if (!acquisitionStopped()) {
        messages.note(corvid::base::Stream::err, "UDP LENGTH: %zu\n", corvid::sdr::DataLenInt16s);
        messages.note(corvid::base::Stream::out, "MEX: Cooked data; NOT Discarding data for UAS mode\n");
        // Of a packet only its number and its first PRI are used.
        std::int16_t* const priTaken = priInHand.get();
        std::uint32_t sequenceNumber = 0;
        std::int64_t stamp = 0;
        const std::size_t priSamples = geometry.priSamples;
        UDP::RequestWait wait = requestWait();
        TakeOutcome taken = TakeOutcome::record;
        auto take = [&]() {
            const auto packet = nextPacket(wait.deadline);
            taken = packet.outcome;
            if (!packet) return false;
            sequenceNumber = packet.record->header.sequenceNumber;
            stamp = nextStamp();
            std::memcpy(priTaken, packet.record->data, priSamples * sizeof(std::int16_t));
            popPacket();
            return true;
        };
        delivered = take();
        if (delivered && checkSequence(sequenceNumber)) {
            dataqueue = {};
            PRIworth.clear();
            CIPworth.clear();
        }
        if (delivered && firstPacket) {
            // Warm-up: the first packets after a start are dropped unchecked, but each one is
            // the last taken, so the packet after them is checked against the last of them.
            // A give-up part-way leaves firstPacket set, so the next call warms up afresh.
            for (std::size_t i = 0; i < geometry.uasWarmUpPackets && delivered; ++i) {
                delivered = take();
                if (delivered) lastSeq = sequenceNumber;
            }
            if (delivered) firstPacket = false;
        }
        if (delivered) {
            double* out = mexutil::contiguousElements(pri);
            for (std::size_t i = 0; i < priSamples; ++i) out[i] = priTaken[i];
            lastCip.delivered("INIT_PRI_UAS", "PRI", "UAS", ps::PacketSpan::of(sequenceNumber, stamp));
            messages.note(corvid::base::Stream::err, "PRI returned...\n");
            messages.note(corvid::base::Stream::err, "RETURNING PRI\n");
        } else {
            reportGiveUp("INIT_PRI_UAS", wait.facts(taken), "status 0, the array unchanged");
        }
    }
    outputs[1] = std::move(pri);
    outputs[0] = factory.createScalar<double>(delivered ? 1.0 : 0.0);
    messages.note(corvid::base::Stream::err, "setting outputs in INITIAL PRI\n");
}

void MexFunction::getUasCip(mexutil::Outputs outputs, mexutil::Inputs inputs,
                            const mexutil::ErrorReporter& errors) {
    if (acquisitionStopped()) return mexutil::requestWhileStopped(errors, outputs, "GET_UAS_CIP", "pulsetap(1)");
    if (haltedAndDrained()) return mexutil::requestWhileHalted(errors, outputs, "GET_UAS_CIP", haltedCollection());
    const std::size_t cipSamples = geometry.uasCipSamples();
    const std::size_t packetSamples = geometry.packetSamples;
    // All six outputs are set; with fewer the call fails here, before any packet is taken,
    // so a wrong call loses nothing.
    mexutil::CallNeeds("GET_UAS_CIP").array(md::ArrayType::INT16, cipSamples).outputs(6).check(errors, inputs, outputs);
    md::TypedArray<std::int16_t> cip(std::move(inputs[1]));

    std::int16_t* out = mexutil::contiguousElements(cip);  // packets go straight into the caller's array
    // Kept samples of an unfinished CIP go first, if they still end where the queue begins,
    // with the CIP's navigation if its navigation packet was among them.
    CipNavigation cipNavigation;
    std::size_t filled = CIPworth.resumeInto(out, packetsTaken, messages, cipNavigation);
    // The packets of this CIP so far: those of the kept samples, if they went in.
    bool fromKept = filled != 0;
    ps::PacketSpan span = fromKept ? keptSpan : ps::PacketSpan();

    Navigation last;
    UDP::RequestWait wait = requestWait();
    for (;;) {
        const auto take = nextPacket(wait.deadline);
        if (!take) {
            CIPworth.keep(out, filled, packetsTaken, cipNavigation);
            keptSpan = span;
            reportGiveUp("GET_UAS_CIP", wait.facts(take.outcome),
                         "status 0, " + std::to_string(filled) + " of " + std::to_string(cipSamples) +
                             " samples kept for the next call");
            outputs[0] = factory.createScalar<double>(0.0);
            outputs[1] = cip;
            setNavigation(outputs, factory, cipNavigation);
            return;
        }
        const TarnPacket& packet = *take.record;
        const std::uint32_t sequenceNumber = packet.header.sequenceNumber;
        const std::int64_t stamp = nextStamp();
        const std::size_t at = CIPworth.placeNext(sequenceNumber, filled, cipNavigation);
        if (at != filled) {
            // The kept samples were dropped: the CIP begins with this packet.
            span.clear();
            fromKept = false;
        }
        filled = at;
        span.add(sequenceNumber, stamp);
        std::memcpy(out + filled, packet.data, packetSamples * sizeof(std::int16_t));
        // The CIP's navigation packet: its 20th, in this call or in the one that kept the first.
        if (filled / packetSamples + 1 == geometry.uasNavigationPacket) cipNavigation = navigationOf(packet);
        last.takeFrom(packet);
        popPacket();
        checkSequence(sequenceNumber);
        CIPworth.reportDropped(messages);
        ++pcount;
        filled += packetSamples;
        if (filled == cipSamples) break;
    }

    ++cipcount;
    lastCip.delivered("GET_UAS_CIP", "CIP", "UAS", span, fromKept);
    outputs[1] = cip;
    outputs[0] = factory.createScalar<double>(1.0);
    setNavigation(outputs, factory, cipNavigation);
    if (cipcount % 20 == 0)
        messages.note(corvid::base::Stream::err,
                      "[pulsetap] CIP: %u, queue size:%zu, pcount: %llu lat: %g lon: %g yaw: %g el: %g time: %llu"
                      ", behind: %.1f s\n",
                      static_cast<unsigned>(cipcount), packets->size(), static_cast<unsigned long long>(pcount),
                      static_cast<double>(last.latitude), static_cast<double>(last.longitude),
                      static_cast<double>(last.yaw), static_cast<double>(last.elevation),
                      static_cast<unsigned long long>(last.systimenanos), secondsBehind());
}
