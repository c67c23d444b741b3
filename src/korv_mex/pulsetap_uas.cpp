// pulsetap, packet build: UAS mode. One PRI (INIT_PRI_UAS) and CIPs of 80 packets with the
// platform's attitude and position (GET_UAS_CIP). Both spin on the queue while packets
// flow and give up after GiveUpWithoutPackets without one.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "korv_mex/pulsetap.hpp"
#include "korv_mex/silencewatch.hpp"
#include "mexutil/Arguments.hpp"

namespace md = matlab::data;
namespace ps = corvid::sdr::pulsetap;
using corvid::sdr::PacketLenInt16s;
using corvid::sdr::PriLenInt16s;
using corvid::sdr::SilenceWatch;
using corvid::sdr::TarnPacket;

namespace {
// Navigation values of a packet, taken while it is still in the queue.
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
void setNavigationNotTaken(matlab::mex::ArgumentList& outputs, md::ArrayFactory& factory) {
    for (std::size_t i = 2; i <= 5 && i < outputs.size(); ++i)
        outputs[i] = factory.createScalar<float>(std::numeric_limits<float>::quiet_NaN());
}
}  // namespace

void MexFunction::initPriUas(matlab::mex::ArgumentList outputs, matlab::mex::ArgumentList inputs,
                             const mexutil::ErrorReporter& errors) {
    mexutil::requireArray(errors, inputs[1], md::ArrayType::DOUBLE, PriLenInt16s, "INIT_PRI_UAS");
    md::TypedArray<double> pri(std::move(inputs[1]));
    bool delivered = true;
    if (!acquisitionStopped()) {
        std::fprintf(stderr, "UDP LENGTH: %zu\n", corvid::sdr::DataLenInt16s);
        ps::writeOut("MEX: Cooked data; NOT Discarding data for UAS mode\n");
        TarnPacket& record = *packetInHand;
        SilenceWatch watch(giveUpWithoutPackets);
        auto take = [&]() {
            while (!packets->take([&](const TarnPacket& packet) { std::memcpy(static_cast<void*>(&record), &packet, sizeof packet); }))
                if (watch.emptyPollGivesUp()) return false;
            watch.packetTaken();
            return true;
        };
        delivered = take();
        if (delivered && checkSequence(record.header.sequenceNumber)) {
            dataqueue = {};
            PRIworth.clear();
            CIPworth.clear();
        }
        if (delivered && firstPacket) {
            // Warm-up: the first packets after a start are dropped unchecked. A give-up
            // part-way leaves firstPacket set, so the next call warms up afresh.
            for (std::size_t i = 0; i < ps::Discard_Length_UAS && delivered; ++i) delivered = take();
            if (delivered) firstPacket = false;
        }
        if (delivered) {
            // Contiguous elements through &*begin(): true of MATLAB's numeric arrays, but the documentation
            // promises only the iterator (README, Build for MATLAB, gives the documented alternative).
            double* out = &*pri.begin();
            for (std::size_t i = 0; i < PriLenInt16s; ++i) out[i] = record.data[i];
            std::fputs("PRI returned...\n", stderr);
            std::fputs("RETURNING PRI\n", stderr);
        } else {
            std::fputs("[pulsetap] INIT_PRI_UAS: no packet for 5 s, giving up (status 0)\n", stderr);
        }
    }
    outputs[1] = std::move(pri);
    outputs[0] = factory.createScalar<double>(delivered ? 1.0 : 0.0);
    std::fputs("setting outputs in INITIAL PRI\n", stderr);
}

void MexFunction::getUasCip(matlab::mex::ArgumentList outputs, matlab::mex::ArgumentList inputs,
                            const mexutil::ErrorReporter& errors) {
    mexutil::requireArray(errors, inputs[1], md::ArrayType::INT16, ps::UasCipInt16s, "GET_UAS_CIP");
    md::TypedArray<std::int16_t> cip(std::move(inputs[1]));
    if (acquisitionStopped()) return;

    // Samples of an unfinished CIP (left by a give-up or an error at the 20th packet) begin
    // this one. A whole CIP can only be left by four calls in a row that each failed at
    // their 20th packet; it is dropped, so the accumulator never holds more than one CIP.
    if (CIPworth.size() >= ps::UasCipInt16s) CIPworth.clear();
    // Contiguous elements through &*begin(): true of MATLAB's numeric arrays, but the documentation
    // promises only the iterator (README, Build for MATLAB, gives the documented alternative).
    std::int16_t* out = &*cip.begin();  // packets go straight into the caller's array
    std::size_t filled = CIPworth.size();
    if (filled) std::memcpy(out, CIPworth.data(), filled * sizeof(std::int16_t));

    unsigned prisForCIP = 0;
    bool navigationSet = false;
    Navigation navigation;
    std::uint32_t sequenceNumber = 0;
    SilenceWatch watch(giveUpWithoutPackets);
    for (;;) {
        const bool took = packets->take([&](const TarnPacket& packet) {
            sequenceNumber = packet.header.sequenceNumber;
            std::memcpy(out + filled, packet.data, sizeof packet.data);
            navigation.takeFrom(packet);
        });
        if (!took) {
            if (!watch.emptyPollGivesUp()) continue;
            CIPworth.assign(out, out + filled);
            std::fprintf(stderr,
                         "[pulsetap] GET_UAS_CIP: no packet for 5 s, giving up (status 0); %zu of %zu samples "
                         "kept for the next call\n",
                         filled, ps::UasCipInt16s);
            outputs[0] = factory.createScalar<double>(0.0);
            if (outputs.size() > 1) outputs[1] = cip;
            if (!navigationSet) setNavigationNotTaken(outputs, factory);
            return;
        }
        watch.packetTaken();
        checkSequence(sequenceNumber);
        ++pcount;
        filled += PacketLenInt16s;
        prisForCIP += 2;
        if (prisForCIP == 40) {
            // With fewer than six outputs the next line fails with the index error; what
            // this call gathered stays for the next one.
            if (outputs.size() < 6) CIPworth.assign(out, out + filled);
            outputs[5] = factory.createScalar<float>(navigation.longitude);
            outputs[4] = factory.createScalar<float>(navigation.latitude);
            outputs[3] = factory.createScalar<float>(navigation.elevation);
            outputs[2] = factory.createScalar<float>(navigation.yaw);
            navigationSet = true;
        }
        if (filled == ps::UasCipInt16s) break;
    }

    ++cipcount;
    outputs[1] = cip;
    outputs[0] = factory.createScalar<double>(1.0);
    // A CIP finished early by carried samples never reached its 20th packet in this call.
    if (!navigationSet) setNavigationNotTaken(outputs, factory);
    if (cipcount % 20 == 0)
        std::fprintf(stderr, "[pulsetap] CIP: %u, queue size:%zu, pcount: %llu lat: %g lon: %g yaw: %g el: %g time: %llu\n",
                     static_cast<unsigned>(cipcount), packets->waiting(),
                     static_cast<unsigned long long>(pcount), static_cast<double>(navigation.latitude),
                     static_cast<double>(navigation.longitude), static_cast<double>(navigation.yaw),
                     static_cast<double>(navigation.elevation),
                     static_cast<unsigned long long>(navigation.systimenanos));
    CIPworth.clear();
}
