// pulsetap, packet build: radar packets from a multicast group (or a local address) into
// MATLAB, as single PRIs and as CIPs in UAS and weather mode.
//
// Design: MATLAB calls operator() on its own thread, one call at a time; every command
// runs there. The only other thread is the listener of the current PacketCollector, which
// owns its socket and is the single producer of the packet queue; the commands here are
// its single consumer. No MATLAB array, and no member of this class, is ever touched by
// the listener. `done` (module level) is read and written by MATLAB's thread only. The
// module owns at most one collector: START replaces a running one (stopping it first),
// STOP stops and releases it, and the destructor stops it at once, so no listener
// outlives the module. The acquisition commands take packets through `packets` (the
// collector's queue, or a source held in memory by a fuzz target), never from the
// collector directly. The loss figures are read from the collector's counters (written
// by the listener alone, relaxed) and copied into `lastFigures` when STOP releases it.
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
#include "base/Messages.hpp"
#include "base/OwnerProcess.hpp"
#include "base/QuietDeadline.hpp"
#include "base/measureTime.hpp"
#include "korv_mex/packetcollector.hpp"
#include "korv_mex/packetsource.hpp"
#include "korv_radar_8chan/tarnpacket.hpp"
#include "mexutil/CallArguments.hpp"
#include "mexutil/ErrorReporter.hpp"
#include "mexutil/PulsetapCommands.hpp"

namespace corvid {
namespace sdr {
namespace pulsetap {

// Command codes (element 0 of input 0) and names: src/mexutil/PulsetapCommands.hpp, shared
// with the stream build.
using namespace ::pulsetapcommands;

constexpr std::size_t Discard_Length_UAS = 20;  // warm-up packets of the first INIT_PRI_UAS
constexpr std::size_t Discard_Length_WX = 30;   // packets INIT_PRI_WX drops before its PRI
constexpr std::size_t UasCipInt16s = 80 * PacketLenInt16s;  // 1108480: 160 PRIs
constexpr std::size_t WxCipInt16s = 207840;                 // 15 packets, 30 PRIs
// Samples one packet gives the weather stream: its whole data, never more.
constexpr std::size_t WxPacketInt16s = PacketLenInt16s;
// How the UAS and weather assembly cut packets into PRIs and CIPs. The module always runs
// with the defaults, the radar's own; a fuzz target picks a few samples and packets so
// that each of its inputs runs the same code in microseconds, not on megabyte arrays.
struct Geometry {
    std::size_t priSamples = PriLenInt16s;        // a PRI: the first samples of a packet
    std::size_t packetSamples = PacketLenInt16s;  // what one packet gives a CIP: its first samples
    std::size_t uasCipPackets = UasCipInt16s / PacketLenInt16s;  // 80
    std::size_t uasNavigationPacket = 20;  // the packet of a GET_UAS_CIP call whose navigation is returned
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

// The loss figures of one collector as the control thread last read them (DEBUG's struct).
struct LossFigures {
    bool started = false;  // a collector existed since load
    std::uint64_t datagramsReceived = 0, datagramsAccepted = 0, droppedLength = 0, droppedQueueFull = 0;
    std::uint64_t sequenceGaps = 0, packetsMissing = 0, queueLevel = 0, queueHighWater = 0, queueCapacity = 0;
    std::int64_t droppedKernel = 0;
    std::int64_t lastDatagramNanos = 0;  // steady clock; 0: none since START
    std::uint64_t droppedSkipped = 0;    // dropped by SKIP_TO_LIVE
    double secondsBehind = 0;            // age of the oldest queued packet; 0: none queued
    int receiveBufferBytes = 0;
};

// Module-level state, one instance per loaded module.
extern std::atomic<bool> done;    // acquisition stopped (set by STOP, cleared by START)
extern std::uint64_t UDP_index;   // weather carry-over position in UDPRem's packet (0..P)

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
    // `source` (owned by the caller, which keeps it alive until detachPacketSource) instead
    // of a collector, as though START had run. No socket, no thread, no messages.
    void attachPacketSource(corvid::sdr::PacketSource* source);
    void detachPacketSource();

    // MATLAB's thread. Quiet: the module's progress lines (its own and its collector's) are
    // not printed from the next line on; warnings still are. Starts as PULSETAP_QUIET says.
    void setQuiet(bool quiet) { messages.setQuiet(quiet); }

    const corvid::sdr::pulsetap::Geometry geometry;
    // Every line the module and its collector print (declared before the collector, which
    // holds a reference to it).
    corvid::base::Messages messages;
    matlab::data::ArrayFactory factory;
    std::uint32_t cipcount = 0;  // UAS CIPs since load or the last STOP
    TimeStats requests;
    std::string addr = "224.0.0.10";
    std::int32_t port = 13251;
    std::unique_ptr<std::uint16_t[]> UDPRem;  // weather carry-over (one packet's samples)
    bool Wx_file = false;
    std::unique_ptr<Collector> packetCollector;  // null when nothing runs
    std::vector<std::int16_t> PRIworth;
    std::vector<std::int16_t> CIPworth;  // samples of an unfinished UAS CIP, kept across calls
    std::queue<std::int16_t> dataqueue;
    std::uint64_t lastSeq = 0;  // 0: no packet taken yet
    std::uint64_t pcount = 0;
    bool firstPacket = true;

    // How long the packet-taking waits last. The commands always use these defaults; the
    // fuzz targets shorten them, since their packets never arrive late.
    std::chrono::steady_clock::duration giveUpWithoutPackets = corvid::sdr::pulsetap::GiveUpWithoutPackets;

    // Packets the acquisition commands have taken since load (all four of them).
    std::uint64_t packetsTaken = 0;
    // While CIPworth holds the samples of an unfinished CIP: packetsTaken when they were
    // kept, and the number of the last packet in them. They go on only with the packet that
    // follows that one, taken next by GET_UAS_CIP.
    std::uint64_t keptAtPacketsTaken = 0;
    std::uint32_t keptLastSeq = 0;

private:
    void runCommand(mexutil::CommandCode command, mexutil::Outputs outputs, mexutil::Inputs inputs,
                    const mexutil::ErrorReporter& errors);
    // True before the first START, after a failed START and after STOP.
    bool acquisitionStopped() const;
    void stopAcquisition();
    void startAcquisition();
    void setListeningAddr(mexutil::Inputs inputs, const mexutil::ErrorReporter& errors);
    // SKIP_TO_LIVE: drops every packet queued now, kept UAS samples and the weather carry-over.
    void skipToLive();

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

    // DEBUG's output: the figures of the running collector, or of the last one.
    corvid::sdr::pulsetap::LossFigures lossFigures() const;
    // Seconds since the oldest queued packet was received; 0 when none is queued.
    double secondsBehind() const;
    matlab::data::StructArray lossReport();
    // At START: one warning when the kernel granted less receive buffer than asked for.
    void warnOnSmallReceiveBuffer() const;
    // A give-up's line on standard error (address and port of the running collector).
    void reportGiveUp(const char* request, corvid::base::WaitClock::duration waited, const std::string& outcome) const;

    // The first PRI of the packet INIT_PRI_UAS took last (13856 bytes: kept off the stack).
    std::unique_ptr<std::int16_t[]> priInHand;
    // What the acquisition commands read: the running collector's queue, an attached
    // source, or nothing (null) while stopped.
    corvid::sdr::PacketSource* packets = nullptr;
    std::unique_ptr<corvid::sdr::CollectorPacketSource> collectorPackets;
    // The figures of the last collector, kept when STOP releases it.
    corvid::sdr::pulsetap::LossFigures lastFigures;
    // The process that loaded the module: a forked child's unload leaves the collector alone.
    forkguard::OwnerProcess owner;
};
