// corvid::sdr::pulsetap::PacketAssembly: how the packet build cuts packets into PRIs and
// CIPs, UAS and weather, and what it keeps from one request to the next. It knows nothing
// of the host: the module's commands check their arrays, hand it the arrays' elements and
// set the outputs from what it returns (pulsetap_uas.cpp, pulsetap_weather.cpp); the tests
// and the fuzz target call it the same way on packets held in memory.
//
// Its requests read packets from any source with
//   base::Take<const TarnPacket> take();  // the oldest packet, or why none (gave up,
//                                         // interrupted, stopped, halted): then no more is taken
//   std::int64_t stamp();                 // the arrival stamp of the packet take returned
//   void pop();                           // that packet leaves the source
// so the module runs them on its queue (packetrequest.hpp) and the others on memory, through
// the same code. Templates: the module's loop calls its source directly, with no indirection
// per packet.
//
// State: the UAS kept samples (keptcipsamples.hpp) and the weather carry-over
// (weathercarryover.hpp), the packet numbering the requests check, the module's counts, and
// LAST_CIP's record of the last delivery with the packets of the kept and carried samples.
// Its members are the module's documented ones, and MexFunction names them so.
//
// MATLAB's thread only (or one fuzzing thread). Lines go through the module's Messages; a
// request's give-up line is the caller's, which knows where the module listens. Nothing here
// allocates after construction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <queue>
#include <stdexcept>
#include <vector>

#include "base/Messages.hpp"
#include "base/TakeOutcome.hpp"
#include "korv_mex/keptcipsamples.hpp"
#include "korv_mex/packetspan.hpp"
#include "korv_mex/weathercarryover.hpp"
#include "korv_radar_8chan/tarnpacket.hpp"

namespace corvid {
namespace sdr {
namespace pulsetap {

constexpr std::size_t Discard_Length_UAS = 20;  // warm-up packets of the first INIT_PRI_UAS
constexpr std::size_t Discard_Length_WX = 30;   // packets INIT_PRI_WX drops before its PRI
constexpr std::size_t UasCipInt16s = 80 * PacketLenInt16s;  // 1108480: 160 PRIs
constexpr std::size_t WxCipInt16s = 207840;                 // 15 packets, 30 PRIs
// Samples one packet gives the weather stream: its whole data, never more.
constexpr std::size_t WxPacketInt16s = PacketLenInt16s;

// How the assembly cuts packets into PRIs and CIPs. The module always runs with the
// defaults, the radar's own; the fuzz target and the tests pick a few samples and packets,
// so that each of their inputs runs the same code in microseconds, not on megabyte arrays.
struct Geometry {
    std::size_t priSamples = PriLenInt16s;        // a PRI: the first samples of a packet
    std::size_t packetSamples = PacketLenInt16s;  // what one packet gives a CIP: its first samples
    std::size_t uasCipPackets = UasCipInt16s / PacketLenInt16s;  // 80
    std::size_t uasNavigationPacket = 20;  // the packet of a UAS CIP whose navigation GET_UAS_CIP returns
    std::size_t wxCipSamples = WxCipInt16s;
    std::size_t uasWarmUpPackets = Discard_Length_UAS;
    std::size_t wxDiscardPackets = Discard_Length_WX;

    std::size_t uasCipSamples() const { return uasCipPackets * packetSamples; }
    // A packet holds the PRI and the samples it gives; a weather CIP holds more than one
    // packet's, as a whole carried packet may go first.
    bool valid() const {
        return priSamples >= 1 && priSamples <= packetSamples && packetSamples <= PacketLenInt16s &&
               uasCipPackets >= 1 && wxCipSamples > packetSamples;
    }
};

// The values of a packet that the line of every 20th UAS CIP shows (its last packet's).
struct PacketNavigation {
    float yaw = 0, elevation = 0, latitude = 0, longitude = 0;
    std::uint64_t systimenanos = 0;
};

// What a CIP request returns beside the samples it wrote.
struct CipOutcome {
    bool complete = false;
    std::size_t filled = 0;  // samples delivered (all of the CIP when complete)
    CipNavigation navigation;  // UAS: the CIP's, as far as its navigation packet was taken
    PacketNavigation last;     // UAS: of the last packet taken, when complete
};

class PacketAssembly {
public:
    // std::invalid_argument when `shape` is not valid(). `messages` must outlive the object.
    PacketAssembly(const Geometry& shape, const base::Messages& messages)
        : geometry(shape.valid() ? shape : throw std::invalid_argument("pulsetap: packet geometry out of range")),
          UDPRem(geometry.packetSamples),
          CIPworth(geometry.uasCipSamples()),
          priInHand_(new std::int16_t[geometry.priSamples]),
          messages_(messages) {}

    // INIT_PRI_UAS: the first PRI of the next packet into `pri` (priSamples elements), after
    // the warm-up of the first call since load. False when the source ended first: `pri`
    // is then untouched.
    template <typename Source>
    bool initPriUas(Source& source, double* pri) {
        messages_.note(base::Stream::err, "UDP LENGTH: %zu\n", DataLenInt16s);
        messages_.note(base::Stream::out, "MEX: Cooked data; NOT Discarding data for UAS mode\n");
        // Of a packet only its number and its first PRI are used.
        std::uint32_t sequenceNumber = 0;
        std::int64_t stamp = 0;
        auto take = [&]() {
            const auto packet = source.take();
            if (!packet) return false;
            sequenceNumber = packet.record->header.sequenceNumber;
            stamp = source.stamp();
            std::memcpy(priInHand_.get(), packet.record->data, geometry.priSamples * sizeof(std::int16_t));
            pop(source);
            return true;
        };
        bool delivered = take();
        if (delivered && checkSequence(sequenceNumber)) dropUasSamples();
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
        if (!delivered) return false;
        for (std::size_t i = 0; i < geometry.priSamples; ++i) pri[i] = priInHand_[i];
        lastCip.delivered("INIT_PRI_UAS", "PRI", "UAS", PacketSpan::of(sequenceNumber, stamp));
        messages_.note(base::Stream::err, "PRI returned...\n");
        messages_.note(base::Stream::err, "RETURNING PRI\n");
        return true;
    }

    // GET_UAS_CIP: the kept samples, if they go on, then packets into `cip` (uasCipSamples()
    // elements) until the CIP is whole or the source ends; then what it holds is kept for
    // the next call, by the rule of KeptCipSamples. A gap inside a CIP is reported and the
    // CIP still delivered.
    template <typename Source>
    CipOutcome getUasCip(Source& source, std::int16_t* cip) {
        const std::size_t cipSamples = geometry.uasCipSamples();
        const std::size_t packetSamples = geometry.packetSamples;
        CipOutcome outcome;
        std::size_t& filled = outcome.filled;
        filled = CIPworth.resumeInto(cip, packetsTaken, messages_, outcome.navigation);
        // The packets of this CIP so far: those of the kept samples, if they went in.
        bool fromKept = filled != 0;
        PacketSpan span = fromKept ? keptSpan : PacketSpan();
        for (;;) {
            const auto take = source.take();
            if (!take) {
                CIPworth.keep(cip, filled, packetsTaken, outcome.navigation);
                keptSpan = span;
                return outcome;
            }
            const TarnPacket& packet = *take.record;
            const std::uint32_t sequenceNumber = packet.header.sequenceNumber;
            const std::size_t at = CIPworth.placeNext(sequenceNumber, filled, outcome.navigation);
            if (at != filled) {
                // The kept samples were dropped: the CIP begins with this packet.
                span.clear();
                fromKept = false;
            }
            filled = at;
            span.add(sequenceNumber, source.stamp());
            std::memcpy(cip + filled, packet.data, packetSamples * sizeof(std::int16_t));
            // The CIP's navigation packet: its 20th, in this call or in the one that kept the first.
            if (filled / packetSamples + 1 == geometry.uasNavigationPacket) outcome.navigation = navigationOf(packet);
            outcome.last = lineValuesOf(packet);
            pop(source);
            checkSequence(sequenceNumber);
            CIPworth.reportDropped(messages_);
            ++pcount;
            filled += packetSamples;
            if (filled == cipSamples) break;
        }
        outcome.complete = true;
        ++cipcount;
        lastCip.delivered("GET_UAS_CIP", "CIP", "UAS", span, fromKept);
        return outcome;
    }

    // INIT_PRI_WX: drops wxDiscardPackets packets, then carries the next one whole and
    // writes its first PRI into `pri` (priSamples elements). Packets are PRI-aligned, so the
    // first GET_WX_CIP begins with the PRI returned here. False when the source ended first:
    // `pri` is then untouched.
    template <typename Source>
    bool initPriWx(Source& source, double* pri) {
        UDPRem.clear();  // the weather stream begins anew here: nothing before it carries on
        messages_.note(base::Stream::out, "MEX: Discarding data\n");
        bool going = true;
        for (std::size_t dropped = 0; dropped < geometry.wxDiscardPackets && going; ++dropped) {
            going = static_cast<bool>(source.take());
            if (going) pop(source);
        }
        messages_.note(base::Stream::out, "MEX: Looking for PRI marker \n");
        if (!going) return false;
        const auto packet = source.take();
        if (!packet) return false;
        UDPRem.carryWhole(packet.record->data);
        carriedSpan = PacketSpan::of(packet.record->header.sequenceNumber, source.stamp());
        pop(source);
        UDPRem.heldAt(packetsTaken);
        const std::int16_t* samples = UDPRem.samples();
        for (std::size_t i = 0; i < geometry.priSamples; ++i) pri[i] = samples[i];
        lastCip.delivered("INIT_PRI_WX", "PRI", "weather", carriedSpan);
        return true;
    }

    // GET_WX_CIP: the carried samples, then packets into `cip` (wxCipSamples elements) until
    // it is whole; the packet that ends it leaves the rest of its samples carried. When the
    // source ends first, what was assembled stays, the rest is zero and nothing is carried
    // over (whole packets were used up, or none came at all).
    template <typename Source>
    CipOutcome getWxCip(Source& source, std::int16_t* cip) {
        const std::size_t cipSamples = geometry.wxCipSamples;
        const std::size_t packetSamples = geometry.packetSamples;
        CipOutcome outcome;
        std::size_t& position = outcome.filled;
        position = UDPRem.moveInto(cip, packetsTaken, messages_);  // carried samples are in this CIP now
        // Its packets: the one the carried samples came from, if any, and each one taken.
        PacketSpan span = position != 0 ? carriedSpan : PacketSpan();
        // A CIP that ends with a whole packet is complete at once; nothing is carried.
        while (position != cipSamples) {
            const auto take = source.take();
            if (!take) {
                std::memset(cip + position, 0, (cipSamples - position) * sizeof(std::int16_t));
                return outcome;
            }
            const TarnPacket& packet = *take.record;
            const std::int64_t stamp = source.stamp();
            span.add(packet.header.sequenceNumber, stamp);
            const std::size_t need = cipSamples - position;
            if (need < packetSamples) {
                std::memcpy(cip + position, packet.data, need * sizeof(std::int16_t));
                UDPRem.carryRest(packet.data, need);
                carriedSpan = PacketSpan::of(packet.header.sequenceNumber, stamp);
                position += need;
            } else {
                std::memcpy(cip + position, packet.data, packetSamples * sizeof(std::int16_t));
                position += packetSamples;
            }
            pop(source);
        }
        UDPRem.heldAt(packetsTaken);
        outcome.complete = true;
        lastCip.delivered("GET_WX_CIP", "CIP", "weather", span);
        return outcome;
    }

    // Nothing from before is spliced to what follows: the UAS samples kept or in hand go
    // (STOP, SKIP_TO_LIVE, a break in INIT_PRI_UAS's numbering).
    void dropUasSamples() {
        dataqueue = {};
        PRIworth.clear();
        CIPworth.clear();
    }

    const Geometry geometry;
    WeatherCarryOver UDPRem;  // weather carry-over: the samples the next CIP begins with
    KeptCipSamples CIPworth;  // samples of an unfinished UAS CIP, kept across calls
    // PRIworth and dataqueue: part of the module's documented member set, emptied where the
    // documented commands empty them; nothing reads them.
    std::vector<std::int16_t> PRIworth;
    std::queue<std::int16_t> dataqueue;
    std::uint64_t lastSeq = 0;  // 0: no packet taken yet
    std::uint64_t pcount = 0;   // packets GET_UAS_CIP took since load
    std::uint32_t cipcount = 0;  // UAS CIPs since load or the last STOP
    bool firstPacket = true;    // until the first INIT_PRI_UAS has warmed up
    // Packets the four requests have taken since load.
    std::uint64_t packetsTaken = 0;
    // LAST_CIP: the last PRI or CIP a request delivered (kept across STOP and START).
    PacketDelivery lastCip;
    // The packets of the samples CIPworth keeps, and of the samples UDPRem carries: a CIP
    // that begins with them begins with these packets.
    PacketSpan keptSpan, carriedSpan;

private:
    template <typename Source>
    void pop(Source& source) {
        source.pop();
        ++packetsTaken;
    }

    // Compares a packet's number with the last one taken, reports a break on standard
    // output and makes it the last one. True on a break.
    bool checkSequence(std::uint32_t sequenceNumber) {
        const bool gap = lastSeq != 0 && lastSeq + 1 != sequenceNumber;
        if (gap) {
            // A warning: packets were lost, or the radar kept counting while the module was
            // stopped (lastSeq is kept across STOP and START).
            messages_.warn(base::Stream::out, "discontinuity at: %u, last was: %llu\n",
                           static_cast<unsigned>(sequenceNumber), static_cast<unsigned long long>(lastSeq));
        }
        lastSeq = sequenceNumber;
        return gap;
    }

    static CipNavigation navigationOf(const TarnPacket& packet) {
        return CipNavigation{packet.imudata.ypr[0], packet.imudata.ypr[1], packet.imudata.lle[0],
                             packet.imudata.lle[1], true};
    }
    static PacketNavigation lineValuesOf(const TarnPacket& packet) {
        return PacketNavigation{packet.imudata.ypr[0], packet.imudata.ypr[1], packet.imudata.lle[0],
                                packet.imudata.lle[1], packet.imudata.systimenanos};
    }

    // The first PRI of the packet INIT_PRI_UAS took last (13856 bytes: kept off the stack).
    std::unique_ptr<std::int16_t[]> priInHand_;
    const base::Messages& messages_;
};

}  // namespace pulsetap
}  // namespace sdr
}  // namespace corvid
