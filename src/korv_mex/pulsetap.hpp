// pulsetap, packet build: radar packets from a multicast group (or a local address) into
// MATLAB, as single PRIs and as CIPs in UAS and weather mode.
//
// Design: MATLAB calls operator() on its own thread, one call at a time; every command
// runs there. The other threads are the current PacketCollector's listener, which owns its
// socket and is the single producer of the packet queue, and that queue's tending thread;
// the commands here are the queue's single consumer. No MATLAB array, and no member of
// this class, is ever touched by those threads. `done` (module level) is read and written
// by MATLAB's thread only. The module owns at most one collector: START replaces a running
// one (stopping it first), STOP stops and releases it, and the destructor stops it at once,
// so no thread outlives the module. A collector whose listener halted by itself (full
// queue, failed receive) stays: its packets are handed out, then requests fail with
// pulsetap:halted (mexutil/HaltedRequest.hpp) until SKIP_TO_LIVE restarts its listener. The acquisition commands take packets from `packets`
// (the collector's queue, or one a fuzz target fills from memory), with one take that
// waits up to the request's deadline. The loss figures are read from the collector's
// counters (written by the listener alone, relaxed) and copied into `lastFigures` when
// STOP releases it. MexFunction checks arguments and sets outputs; the UAS kept samples
// and the weather carry-over keep their own state (keptcipsamples.hpp, weathercarryover.hpp).
// Each request notes the number and arrival stamp of every packet it takes (packetspan.hpp)
// and, when it delivers, keeps them for LAST_CIP.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <queue>
#include <string>
#include <vector>

#include "MatlabDataArray.hpp"
#include "mex.hpp"
#include "base/BacklogBound.hpp"
#include "base/Messages.hpp"
#include "base/OwnerProcess.hpp"
#include "base/GiveUpReport.hpp"
#include "base/QuietDeadline.hpp"
#include "base/TakeOutcome.hpp"
#include "base/measureTime.hpp"
#include "korv_mex/keptcipsamples.hpp"
#include "korv_mex/packetcollector.hpp"
#include "korv_mex/packetspan.hpp"
#include "korv_mex/weathercarryover.hpp"
#include "korv_radar_8chan/tarnpacket.hpp"
#include "mexutil/CallArguments.hpp"
#include "mexutil/ErrorReporter.hpp"
#include "mexutil/HaltedRequest.hpp"
#include "mexutil/PulsetapCommands.hpp"
#include "mexutil/ReceiveReport.hpp"
#include "net/RequestWait.hpp"

namespace corvid {
namespace sdr {
namespace pulsetap {

// Command codes (element 0 of input 0) and names: src/mexutil/PulsetapCommands.hpp, shared
// with the stream build, declares them in this namespace.

constexpr std::size_t Discard_Length_UAS = 20;  // warm-up packets of the first INIT_PRI_UAS
constexpr std::size_t Discard_Length_WX = 30;   // packets INIT_PRI_WX drops before its PRI
constexpr std::size_t UasCipInt16s = 80 * PacketLenInt16s;  // 1108480: 160 PRIs
constexpr std::size_t WxCipInt16s = 207840;                 // 15 packets, 30 PRIs
// Samples one packet gives the weather stream: its whole data, never more.
constexpr std::size_t WxPacketInt16s = PacketLenInt16s;
// The smallest backlog bound must hold the largest CIP: a UAS CIP's 80 packets (a weather
// CIP spans 16 at most, 15 whole ones and a part carried over).
constexpr base::BacklogNeed LargestCip{UasCipInt16s / PacketLenInt16s, "one GET_UAS_CIP", "packets"};
// How the UAS and weather assembly cut packets into PRIs and CIPs. The module always runs
// with the defaults, the radar's own; a fuzz target picks a few samples and packets so
// that each of its inputs runs the same code in microseconds, not on megabyte arrays.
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

// Every packet-taking request gives up once its quiet time, added up over the call, reaches
// this (steady clock).
constexpr base::WaitClock::duration GiveUpWithoutPackets = base::GiveUpWithoutData;

// START's pause after the collector's own, and the pause STOP makes before it stops the
// collector: documented durations (STOP takes 1.5 s in all with the collector's two).
constexpr std::chrono::milliseconds StartSettle{250};
constexpr std::chrono::milliseconds StopPause{500};

// DEBUG's figures of one collector as the control thread last read them: the receive
// loop's and the queue's, and the two of the packet numbering.
struct PacketFigures {
    mexutil::ReceiveFigures receive;
    std::uint64_t sequenceGaps = 0, packetsMissing = 0;
};

// Module-level state, one instance per loaded module.
extern std::atomic<bool> done;    // acquisition stopped (set by STOP, cleared by START)
// Part of the module's documented member set; nothing reads it (the weather carry-over
// keeps its own position, UDPRem.index()).
extern std::uint64_t UDP_index;

}  // namespace pulsetap
}  // namespace sdr
}  // namespace corvid

class MexFunction : public matlab::mex::Function {
public:
    using Collector = corvid::sdr::PacketCollector<corvid::sdr::TarnPacket>;

    MexFunction();
    // With another geometry (a fuzz target's); std::invalid_argument when it is not valid().
    explicit MexFunction(const corvid::sdr::pulsetap::Geometry& geometry);
    ~MexFunction() override;

    // Defined in the entry source (pulsetap_mex.cpp): hands the call's arrays to run().
    void operator()(matlab::mex::ArgumentList outputs, matlab::mex::ArgumentList inputs) override;
    // MATLAB's thread: one call, as the views of its arrays. Runs one command through the
    // module's guarded call (mexutil/GuardedCall.hpp): every failure leaves as a MATLAB
    // error with a pulsetap:reason identifier.
    void run(mexutil::Outputs outputs, mexutil::Inputs inputs);

    // MATLAB's thread, while nothing runs: the acquisition commands take packets from
    // `queue` (owned by the caller, which keeps it alive until detachQueue and is its
    // producer, on this thread) instead of a collector's, as though START had run. No
    // socket, no thread, no messages.
    void attachQueue(Collector::Queue* queue);
    void detachQueue();

    // MATLAB's thread. Quiet: the module's progress lines (its own and its collector's) are
    // not printed from the next line on; warnings still are. Starts as PULSETAP_QUIET says.
    void setQuiet(bool quiet) { messages.setQuiet(quiet); }

    const corvid::sdr::pulsetap::Geometry geometry;
    // Every line the module and its collector print (declared before the collector, which
    // holds a reference to it).
    corvid::base::Messages messages;
    matlab::data::ArrayFactory factory;
    std::uint32_t cipcount = 0;  // UAS CIPs since load or the last STOP
    corvid::base::TimeStats requests;  // part of the module's documented member set; nothing reads it
    std::string addr = "224.0.0.10";
    std::int32_t port = 13251;
    // SET_INTERFACE's card for the next START: a name or an IPv4 address; empty for the
    // routing table's choice.
    std::string interfaceSetting;
    corvid::sdr::pulsetap::WeatherCarryOver UDPRem;  // weather carry-over: the samples the next CIP begins with
    bool Wx_file = false;  // set by START_FILE_WX; part of the module's documented member set, nothing reads it
    std::unique_ptr<Collector> packetCollector;  // null when nothing runs
    // PRIworth and dataqueue: part of the module's documented member set, emptied where the
    // documented commands empty them; nothing reads them.
    std::vector<std::int16_t> PRIworth;
    corvid::sdr::pulsetap::KeptCipSamples CIPworth;  // samples of an unfinished UAS CIP, kept across calls
    std::queue<std::int16_t> dataqueue;
    std::uint64_t lastSeq = 0;  // 0: no packet taken yet
    std::uint64_t pcount = 0;
    bool firstPacket = true;

    // How long the packet-taking waits last. The commands always use these defaults; the
    // fuzz targets shorten them, since their packets never arrive late.
    std::chrono::steady_clock::duration giveUpWithoutPackets = corvid::sdr::pulsetap::GiveUpWithoutPackets;

    // Packets the acquisition commands have taken since load (all four of them).
    std::uint64_t packetsTaken = 0;

    // LAST_CIP: the last PRI or CIP a request delivered (kept across STOP and START).
    corvid::sdr::pulsetap::PacketDelivery lastCip;
    // The packets of the samples CIPworth keeps, and of the samples UDPRem carries: a CIP
    // that begins with them begins with these packets.
    corvid::sdr::pulsetap::PacketSpan keptSpan, carriedSpan;

private:
    void runCommand(mexutil::CommandCode command, mexutil::Outputs outputs, mexutil::Inputs inputs,
                    const mexutil::ErrorReporter& errors);
    // True before the first START, after a failed START and after STOP.
    bool acquisitionStopped() const;
    void stopAcquisition();
    void startAcquisition(const mexutil::ErrorReporter& errors);
    void setListeningAddr(mexutil::Inputs inputs, const mexutil::ErrorReporter& errors);
    // SKIP_TO_LIVE: drops every packet queued now, kept UAS samples and the weather carry-over;
    // a collector that had halted listens again.
    void skipToLive();
    // The collector's listener halted by itself and every packet it queued was taken: a
    // request then fails at once (mexutil::requestWhileHalted).
    bool haltedAndDrained() const;
    // Once the collector halted: why, and where it listened.
    mexutil::HaltedCollection haltedCollection() const;

    void initPriUas(mexutil::Outputs outputs, mexutil::Inputs inputs,
                    const mexutil::ErrorReporter& errors);
    void getUasCip(mexutil::Outputs outputs, mexutil::Inputs inputs,
                   const mexutil::ErrorReporter& errors);
    void initPriWx(mexutil::Outputs outputs, mexutil::Inputs inputs,
                   const mexutil::ErrorReporter& errors);
    void getWxCip(mexutil::Outputs outputs, mexutil::Inputs inputs,
                  const mexutil::ErrorReporter& errors);

    // Compares a packet's number with the last one taken, reports a break on standard
    // output and makes it the last one. True on a break.
    bool checkSequence(std::uint32_t sequenceNumber);

    // The take of every acquisition command: the oldest packet, waiting for one as long as
    // `deadline` allows; else why not (gave up, interrupted: then nothing more leaves the
    // queue; stopped: no queue; halted: the listener stopped by itself and all it queued
    // was taken). The packet is valid until popPacket, which removes it.
    corvid::base::Take<const corvid::sdr::TarnPacket> nextPacket(corvid::base::QuietDeadline& deadline) {
        using corvid::base::TakeOutcome;
        if (!packets) return {TakeOutcome::stopped, nullptr};
        const auto slot = packets->frontWithin(deadline);
        return {slot.outcome, slot ? &slot.record->value : nullptr};
    }
    // The wait of one request, with the running collector's counters (none for an attached
    // queue).
    UDP::RequestWait requestWait() const {
        return UDP::RequestWait(giveUpWithoutPackets, packetCollector ? &packetCollector->counters : nullptr);
    }
    // The arrival stamp of the packet nextPacket returned, before popPacket.
    std::int64_t nextStamp() {
        std::int64_t stamp = 0;
        (void)packets->oldestStamp(stamp);
        return stamp;
    }
    void popPacket() {
        packets->pop();
        ++packetsTaken;
    }

    // DEBUG's output: the figures of the running collector, or of the last one.
    corvid::sdr::pulsetap::PacketFigures lossFigures() const;
    // Seconds since the oldest queued packet was received; 0 when none is queued.
    double secondsBehind() const;
    matlab::data::StructArray lossReport();
    // LAST_CIP's output (pulsetap_lastcip.cpp).
    matlab::data::StructArray lastCipReport();
    // At START: one warning when the kernel granted less receive buffer than asked for.
    void warnOnSmallReceiveBuffer() const;
    // A give-up's line on standard error (address and port of the running collector), or,
    // when the collector halted, the line of a request that ran out of what it had queued.
    void reportGiveUp(const char* request, const corvid::base::GiveUpFacts& facts, const std::string& outcome) const;

    // The first PRI of the packet INIT_PRI_UAS took last (13856 bytes: kept off the stack).
    std::unique_ptr<std::int16_t[]> priInHand;
    // What the acquisition commands read: the running collector's queue, an attached one,
    // or nothing (null) while stopped.
    Collector::Queue* packets = nullptr;
    // The figures of the last collector, kept when STOP releases it.
    corvid::sdr::pulsetap::PacketFigures lastFigures;
    // The process that loaded the module: a forked child's unload leaves the collector (and
    // its queue's tending thread) alone.
    corvid::base::OwnerProcess owner;
};
