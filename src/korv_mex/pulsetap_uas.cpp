// pulsetap, packet build: UAS mode. One PRI (INIT_PRI_UAS) and CIPs of 80 packets with the
// platform's attitude and position (GET_UAS_CIP). Both take packets while they flow, wait
// on the queue's arrival signal when it is empty (a short spin, then asleep), and give up
// once their quiet time adds up to GiveUpWithoutPackets.
//
// A CIP is 80 packets that follow on. The samples of a call that gave up part-way are kept
// for the next call, by the rule of KeptCipSamples (src/korv_mex/keptcipsamples.hpp). A gap
// inside a CIP is reported and the CIP still delivered.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "korv_mex/pulsetap.hpp"
#include "base/QuietDeadline.hpp"
#include "mexutil/Arguments.hpp"

namespace md = matlab::data;
namespace ps = corvid::sdr::pulsetap;
using corvid::base::QuietDeadline;
using corvid::sdr::TarnPacket;

namespace {
// Navigation values of a packet, read while it is still in the queue.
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

// Outputs 2 to 5 that the caller asked for and that this call did not set: NaN singles.
void setNavigationNotTaken(const mexutil::Outputs& outputs, md::ArrayFactory& factory) {
    for (std::size_t i = 2; i <= 5 && i < outputs.size(); ++i)
        outputs[i] = factory.createScalar<float>(std::numeric_limits<float>::quiet_NaN());
}
}  // namespace

void MexFunction::initPriUas(mexutil::Outputs outputs, mexutil::Inputs inputs,
                             const mexutil::ErrorReporter& errors) {
    mexutil::requireArray(errors, inputs[1], md::ArrayType::DOUBLE, geometry.priSamples, "INIT_PRI_UAS");
    // Output 1 is always set: without it the call fails here, before any packet is taken.
    (void)outputs[1];
    md::TypedArray<double> pri(std::move(inputs[1]));
    bool delivered = true;
    if (!acquisitionStopped()) {
        if (haltedAndDrained()) return mexutil::requestWhileHalted(errors, outputs, "INIT_PRI_UAS", haltedCollection());
        messages.note(corvid::base::Stream::err, "UDP LENGTH: %zu\n", corvid::sdr::DataLenInt16s);
        messages.note(corvid::base::Stream::out, "MEX: Cooked data; NOT Discarding data for UAS mode\n");
        // Of a packet only its number and its first PRI are used.
        std::int16_t* const priTaken = priInHand.get();
        std::uint32_t sequenceNumber = 0;
        const std::size_t priSamples = geometry.priSamples;
        QuietDeadline deadline(giveUpWithoutPackets);
        auto take = [&]() {
            const TarnPacket* packet = nextPacket(deadline);
            if (!packet) return false;
            sequenceNumber = packet->header.sequenceNumber;
            std::memcpy(priTaken, packet->data, priSamples * sizeof(std::int16_t));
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
            // Warm-up: the first packets after a start are dropped unchecked. A give-up
            // part-way leaves firstPacket set, so the next call warms up afresh.
            for (std::size_t i = 0; i < geometry.uasWarmUpPackets && delivered; ++i) delivered = take();
            if (delivered) firstPacket = false;
        }
        if (delivered) {
            // Contiguous elements through &*begin(): true of MATLAB's numeric arrays, but the documentation
            // promises only the iterator (docs/matlab-build.md gives the documented alternative).
            double* out = &*pri.begin();
            for (std::size_t i = 0; i < priSamples; ++i) out[i] = priTaken[i];
            messages.note(corvid::base::Stream::err, "PRI returned...\n");
            messages.note(corvid::base::Stream::err, "RETURNING PRI\n");
        } else {
            reportGiveUp("INIT_PRI_UAS", deadline.quietFor(), "status 0, the array unchanged");
        }
    }
    outputs[1] = std::move(pri);
    outputs[0] = factory.createScalar<double>(delivered ? 1.0 : 0.0);
    messages.note(corvid::base::Stream::err, "setting outputs in INITIAL PRI\n");
}

void MexFunction::getUasCip(mexutil::Outputs outputs, mexutil::Inputs inputs,
                            const mexutil::ErrorReporter& errors) {
    const std::size_t cipSamples = geometry.uasCipSamples();
    const std::size_t packetSamples = geometry.packetSamples;
    mexutil::requireArray(errors, inputs[1], md::ArrayType::INT16, cipSamples, "GET_UAS_CIP");
    if (acquisitionStopped()) return mexutil::requestWhileStopped(errors, outputs, "GET_UAS_CIP", "pulsetap(1)");
    if (haltedAndDrained()) return mexutil::requestWhileHalted(errors, outputs, "GET_UAS_CIP", haltedCollection());
    md::TypedArray<std::int16_t> cip(std::move(inputs[1]));
    // All six outputs are set; with fewer the call fails here, before any packet is taken,
    // so a wrong call loses nothing.
    (void)outputs[5];

    // Contiguous elements through &*begin(): true of MATLAB's numeric arrays, but the documentation
    // promises only the iterator (docs/matlab-build.md gives the documented alternative).
    std::int16_t* out = &*cip.begin();  // packets go straight into the caller's array
    // Kept samples of an unfinished CIP go first, if they still end where the queue begins.
    std::size_t filled = CIPworth.resumeInto(out, packetsTaken, messages);

    std::size_t packetsThisCall = 0;
    bool navigationSet = false;
    Navigation navigation;
    QuietDeadline deadline(giveUpWithoutPackets);
    for (;;) {
        const TarnPacket* packet = nextPacket(deadline);
        if (!packet) {
            CIPworth.keep(out, filled, packetsTaken);
            reportGiveUp("GET_UAS_CIP", deadline.quietFor(),
                         "status 0, " + std::to_string(filled) + " of " + std::to_string(cipSamples) +
                             " samples kept for the next call");
            outputs[0] = factory.createScalar<double>(0.0);
            outputs[1] = cip;
            if (!navigationSet) setNavigationNotTaken(outputs, factory);
            return;
        }
        const std::uint32_t sequenceNumber = packet->header.sequenceNumber;
        filled = CIPworth.placeNext(sequenceNumber, filled);
        std::memcpy(out + filled, packet->data, packetSamples * sizeof(std::int16_t));
        navigation.takeFrom(*packet);
        popPacket();
        checkSequence(sequenceNumber);
        CIPworth.reportDropped(messages);
        ++pcount;
        filled += packetSamples;
        if (++packetsThisCall == geometry.uasNavigationPacket) {
            outputs[5] = factory.createScalar<float>(navigation.longitude);
            outputs[4] = factory.createScalar<float>(navigation.latitude);
            outputs[3] = factory.createScalar<float>(navigation.elevation);
            outputs[2] = factory.createScalar<float>(navigation.yaw);
            navigationSet = true;
        }
        if (filled == cipSamples) break;
    }

    ++cipcount;
    outputs[1] = cip;
    outputs[0] = factory.createScalar<double>(1.0);
    // A CIP finished early by kept samples never reached its navigation packet in this call.
    if (!navigationSet) setNavigationNotTaken(outputs, factory);
    if (cipcount % 20 == 0)
        messages.note(corvid::base::Stream::err,
                      "[pulsetap] CIP: %u, queue size:%zu, pcount: %llu lat: %g lon: %g yaw: %g el: %g time: %llu"
                      ", behind: %.1f s\n",
                      static_cast<unsigned>(cipcount), packets->size(), static_cast<unsigned long long>(pcount),
                      static_cast<double>(navigation.latitude), static_cast<double>(navigation.longitude),
                      static_cast<double>(navigation.yaw), static_cast<double>(navigation.elevation),
                      static_cast<unsigned long long>(navigation.systimenanos), secondsBehind());
}
