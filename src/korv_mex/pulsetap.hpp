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
// pulsetap:halted (mexutil/HaltedRequest.hpp) until SKIP_TO_LIVE restarts its listener.
// The acquisition commands take packets from `packets` (the collector's queue) through a
// PacketRequest (packetrequest.hpp), whose take waits up to the request's deadline. The
// loss figures are read from the collector's counters (written by the listener alone,
// relaxed) and copied into `lastFigures` when STOP releases it. MexFunction checks arguments and sets outputs; the UAS and weather
// assembly, with the state it keeps between requests (the kept UAS samples, the weather
// carry-over, the packet numbering, LAST_CIP's record), is host-free code of its own
// (packetassembly.hpp), which the module's documented member names refer into.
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
#include "base/measureTime.hpp"
#include "korv_mex/packetassembly.hpp"
#include "korv_mex/packetcollector.hpp"
#include "korv_mex/packetrequest.hpp"
#include "korv_radar_8chan/tarnpacket.hpp"
#include "mexutil/CallArguments.hpp"
#include "mexutil/ErrorReporter.hpp"
#include "mexutil/HaltedRequest.hpp"
#include "mexutil/PulsetapCommands.hpp"
#include "mexutil/ReceiveReport.hpp"

namespace corvid {
namespace sdr {
namespace pulsetap {

// Command codes (element 0 of input 0) and names: src/mexutil/PulsetapCommands.hpp, shared
// with the stream build, declares them in this namespace.

// The smallest backlog bound must hold the largest CIP: a UAS CIP's 80 packets (a weather
// CIP spans 16 at most, 15 whole ones and a part carried over).
constexpr base::BacklogNeed LargestCip{UasCipInt16s / PacketLenInt16s, "one GET_UAS_CIP", "packets"};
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
    ~MexFunction() override;

    // Defined in the entry source (pulsetap_mex.cpp): hands the call's arrays to run().
    void operator()(matlab::mex::ArgumentList outputs, matlab::mex::ArgumentList inputs) override;
    // MATLAB's thread: one call, as the views of its arrays. Runs one command through the
    // module's guarded call (mexutil/GuardedCall.hpp): every failure leaves as a MATLAB
    // error with a pulsetap:reason identifier.
    void run(mexutil::Outputs outputs, mexutil::Inputs inputs);

    // MATLAB's thread. Quiet: the module's progress lines (its own and its collector's) are
    // not printed from the next line on; warnings still are. Starts as PULSETAP_QUIET says.
    void setQuiet(bool quiet) { messages.setQuiet(quiet); }

    // Every line the module and its collector print (declared before the collector, which
    // holds a reference to it).
    corvid::base::Messages messages;
    // The UAS and weather assembly and what it keeps between requests (declared after
    // `messages`, which it prints through); the members below name its state as the module
    // documents it.
    corvid::sdr::pulsetap::PacketAssembly assembly{corvid::sdr::pulsetap::Geometry(), messages};
    matlab::data::ArrayFactory factory;
    std::uint32_t& cipcount = assembly.cipcount;  // UAS CIPs since load or the last STOP
    corvid::base::TimeStats requests;  // part of the module's documented member set; nothing reads it
    std::string addr = "224.0.0.10";
    std::int32_t port = 13251;
    // SET_INTERFACE's card for the next START: a name or an IPv4 address; empty for the
    // routing table's choice.
    std::string interfaceSetting;
    corvid::sdr::pulsetap::WeatherCarryOver& UDPRem = assembly.UDPRem;  // the samples the next weather CIP begins with
    bool Wx_file = false;  // set by START_FILE_WX; part of the module's documented member set, nothing reads it
    std::unique_ptr<Collector> packetCollector;  // null when nothing runs
    // PRIworth and dataqueue: emptied where the documented commands empty them; nothing reads them.
    std::vector<std::int16_t>& PRIworth = assembly.PRIworth;
    corvid::sdr::pulsetap::KeptCipSamples& CIPworth = assembly.CIPworth;  // samples of an unfinished UAS CIP
    std::queue<std::int16_t>& dataqueue = assembly.dataqueue;
    std::uint64_t& lastSeq = assembly.lastSeq;  // 0: no packet taken yet
    std::uint64_t& pcount = assembly.pcount;
    bool& firstPacket = assembly.firstPacket;

    // How long the packet-taking waits last. The commands always use this default; tests
    // shorten it to see a give-up sooner.
    std::chrono::steady_clock::duration giveUpWithoutPackets = corvid::sdr::pulsetap::GiveUpWithoutPackets;

    // Packets the acquisition commands have taken since load (all four of them).
    const std::uint64_t& packetsTaken = assembly.packetsTaken;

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

    // The packets of one request: the running collector's queue (none while stopped), with
    // its counters, waiting as long as giveUpWithoutPackets allows.
    corvid::sdr::pulsetap::PacketRequest request() const {
        return corvid::sdr::pulsetap::PacketRequest(packets, giveUpWithoutPackets,
                                                    packetCollector ? &packetCollector->counters : nullptr);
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
    // The give-up line of a CIP request that holds `filled` of its `cipSamples` samples, and
    // what became of them (`after`: " kept ..." or ", zeros ...", right after "samples").
    void reportCipGiveUp(const char* request, const corvid::sdr::pulsetap::PacketRequest& packets, std::size_t filled,
                         std::size_t cipSamples, const char* after) const {
        reportGiveUp(request, packets.giveUpFacts(),
                     "status 0, " + std::to_string(filled) + " of " + std::to_string(cipSamples) + " samples" + after);
    }

    // What the acquisition commands read: the running collector's queue, or nothing (null)
    // while stopped.
    Collector::Queue* packets = nullptr;
    // The figures of the last collector, kept when STOP releases it.
    corvid::sdr::pulsetap::PacketFigures lastFigures;
    // The process that loaded the module: a forked child's unload leaves the collector (and
    // its queue's tending thread) alone.
    corvid::base::OwnerProcess owner;
};
