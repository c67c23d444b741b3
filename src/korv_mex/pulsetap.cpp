// pulsetap, packet build: command dispatch, start and stop of acquisition, address.
#include "korv_mex/pulsetap.hpp"

#include <cstdio>
#include <thread>

#include "base/ReturnFreedMemory.hpp"
#include "base/BacklogAge.hpp"
#include "base/BacklogBound.hpp"
#include "base/GiveUpReport.hpp"
#include "mexutil/AddressArguments.hpp"
#include "mexutil/Arguments.hpp"
#include "mexutil/InterfaceCommand.hpp"
#include "mexutil/QuietCommand.hpp"
#include "mexutil/CommandNames.hpp"
#include "mexutil/GuardedCall.hpp"
#include "mexutil/ReceiveReport.hpp"

namespace corvid {
namespace sdr {
namespace pulsetap {
std::atomic<bool> done{false};
std::uint64_t UDP_index = WxPacketInt16s;
}  // namespace pulsetap
}  // namespace sdr
}  // namespace corvid

namespace ps = corvid::sdr::pulsetap;

MexFunction::MexFunction() { ps::done = false; }

MexFunction::~MexFunction() {
    if (!owner.isThisProcess()) {
        // A forked child: the listener, the queue's tending thread and the collector are the
        // parent's. Joining would wait for threads the child does not have; the collector is
        // left to the ending process.
        (void)packetCollector.release();
        return;
    }
    // Unload: the collector's destructor ends its listener within one receive wait, then
    // the queue's tending thread.
    ps::done = true;
    packetCollector.reset();
}

void MexFunction::run(mexutil::Outputs outputs, mexutil::Inputs inputs) {
    const mexutil::ErrorReporter errors(getEngine(), "pulsetap");
    mexutil::guardedCommand(errors, owner, inputs, ps::packetBuildNames,
                            "a backlog of packets is bounded by PULSETAP_MAX_BACKLOG_MB",
                            [&](mexutil::CommandCode command) { runCommand(command, outputs, inputs, errors); });
}

// A debug build's -DDEBUG would turn the command's name below into a number.
#pragma push_macro("DEBUG")
#undef DEBUG
void MexFunction::runCommand(mexutil::CommandCode command, mexutil::Outputs outputs, mexutil::Inputs inputs,
                             const mexutil::ErrorReporter& errors) {
    switch (command) {
        case ps::STOP: stopAcquisition(); break;
        case ps::START: startAcquisition(errors); break;
        case ps::INIT_PRI_UAS: initPriUas(outputs, inputs, errors); break;
        case ps::GET_UAS_CIP: getUasCip(outputs, inputs, errors); break;
        case ps::INIT_PRI_WX: initPriWx(outputs, inputs, errors); break;
        case ps::GET_WX_CIP: getWxCip(outputs, inputs, errors); break;
        case ps::SET_LISTENING_ADDR: setListeningAddr(inputs, errors); break;
        case ps::START_FILE: break;
        case ps::DEBUG:
            messages.note(corvid::base::Stream::out, "MEX: Debug #8\n");
            // A call that asks for no output (pulsetap(8);) gets an empty output list, in MATLAB
            // and in our host alike: the counters are returned only when asked for.
            if (outputs.size() > 0) outputs[0] = lossReport();
            break;
        case ps::START_FILE_WX:
            Wx_file = true;
            startAcquisition(errors);
            break;
        case ps::SKIP_TO_LIVE: skipToLive(); break;
        case ps::QUIET: mexutil::quietCommand(errors, outputs, inputs, messages); break;
        case ps::SET_INTERFACE: mexutil::setInterfaceCommand(errors, inputs, interfaceSetting); break;
        case ps::LAST_CIP:
            if (outputs.size() > 0) outputs[0] = lastCipReport();
            break;
        default: break;  // unknown codes are ignored
    }
}
#pragma pop_macro("DEBUG")

bool MexFunction::acquisitionStopped() const { return ps::done || !packets; }

void MexFunction::stopAcquisition() {
    messages.note(corvid::base::Stream::err, "MEX: trying to stop\n");
    ps::done = true;
    std::this_thread::sleep_for(ps::StopPause);
    messages.note(corvid::base::Stream::err, "slept\n");
    if (packetCollector) {
        packetCollector->stop();
        packets = nullptr;
        lastFigures = lossFigures();  // the figures stay readable until the next START
        lastFigures.receive.collecting = false;
        const std::string causes = mexutil::lossCausesLine(
            lastFigures.receive, static_cast<std::int64_t>(lastFigures.packetsMissing), "packets");
        if (!causes.empty()) messages.warn(corvid::base::Stream::err, "%s", causes.c_str());
        packetCollector.reset();
        // The queue's blocks and the collector were mappings of their own and are unmapped
        // now; what the heaps still hold free goes back too, so that a STOP brings the process
        // back to its size at load (src/base/ReturnFreedMemory.hpp).
        corvid::base::returnFreedMemory();
    }
    messages.note(corvid::base::Stream::err, "count: %u\n", static_cast<unsigned>(cipcount));
    cipcount = 0;
    assembly.dropUasSamples();
}

void MexFunction::startAcquisition(const mexutil::ErrorReporter& errors) {
    // The card first: a START that cannot listen where it was told leaves everything as it is.
    const bool multicast = UDP::isMulticastGroup(addr);
    const UDP::NetworkInterface card = mexutil::interfaceForStart(errors, interfaceSetting, addr, multicast);
    // Only one collector ever listens: a running one is stopped (as STOP would) first.
    if (packetCollector) stopAcquisition();
    ps::done = false;
    // The weather carry-over and any kept UAS samples belong to the acquisition before.
    UDPRem.clear();
    CIPworth.clear();
    const corvid::base::BacklogBound bound =
        corvid::base::backlogBound<Collector::Queue::Blocks>(Collector::defaultCapacity, Collector::blockElements,
                                                             ps::LargestCip);
    packetCollector.reset(new Collector(addr, static_cast<std::uint32_t>(port), bound.records, messages));
    lastFigures = lossFigures();  // all zero: counters start again with each collector
    messages.note(corvid::base::Stream::err, "[pulsetap] attempting to start\n");
    packetCollector->card = card.index;
    try {
        packetCollector->start();
    } catch (...) {
        // A collector whose socket could not be set up has no listener; the module counts
        // as stopped and the error goes on to MATLAB.
        packetCollector.reset();
        lastFigures.receive.collecting = false;
        ps::done = true;
        throw;
    }
    packets = packetCollector->queue.get();
    if (multicast)
        mexutil::joinedLine(messages, corvid::base::Stream::err, "[pulsetap] ", addr, card);
    warnOnSmallReceiveBuffer();
    corvid::base::reportBacklogBound(messages, bound, "packets");
    std::this_thread::sleep_for(ps::StartSettle);
}

void MexFunction::skipToLive() {
    // The age at the request, not after the drop (which frees the blocks: 0.24 s for 20 s of
    // backlog at 3000 packets/s).
    const std::int64_t now = UDP::ReceiveCounters::steadyNanos();
    std::int64_t oldest = 0;
    std::size_t dropped = 0;
    // A halted collector queues nothing more: the drop takes all it holds, then it listens
    // again on the same address.
    const bool restart = packetCollector && packetCollector->halted();
    const mexutil::HaltedCollection halt = restart ? haltedCollection() : mexutil::HaltedCollection{};
    if (packets && packets->oldestStamp(oldest)) dropped = packets->dropBacklog();
    if (packetCollector) packetCollector->counters.droppedSkipped += dropped;
    const double age = corvid::base::secondsBehind(dropped != 0, oldest, now);
    // Nothing from before the skip is spliced to what follows it: the kept samples of an
    // unfinished UAS CIP and the weather carry-over go too. lastSeq stays, so the next
    // packet's sequence check reports the gap the skip made.
    assembly.dropUasSamples();
    UDPRem.clear();
    if (restart) packetCollector->restart();
    corvid::base::reportSkipToLive(messages, dropped, "packets", age,
                                   restart ? "; collection had halted because " + halt.reason +
                                                 ", and collects again on " + halt.address
                                           : std::string());
}

bool MexFunction::haltedAndDrained() const {
    return packetCollector && packetCollector->halted() && packetCollector->getQueueSize() == 0;
}

mexutil::HaltedCollection MexFunction::haltedCollection() const {
    return mexutil::HaltedCollection{packetCollector->counters.halt.reason("packets"), "packets",
                                     packetCollector->address + ":" + std::to_string(packetCollector->port)};
}

void MexFunction::reportGiveUp(const char* request, const corvid::base::GiveUpFacts& facts,
                               const std::string& outcome) const {
    if (facts.ending == corvid::base::TakeOutcome::halted && packetCollector)
        return mexutil::reportHaltedEnd(messages, request, haltedCollection(), outcome);
    const std::string& address = packetCollector ? packetCollector->address : addr;
    const unsigned listenPort = packetCollector ? packetCollector->port : static_cast<unsigned>(port);
    corvid::base::reportGiveUp(messages, request, "packet", address, listenPort, facts, outcome);
}

void MexFunction::setListeningAddr(mexutil::Inputs inputs, const mexutil::ErrorReporter& errors) {
    messages.note(corvid::base::Stream::out, "\nset addr\n");
    mexutil::CallNeeds("SET_LISTENING_ADDR").inputs(2).check(errors, inputs);
    const std::string portRule = "the packet build listens on port " + std::to_string(port) + " always";
    // The port is this build's own: one given after the address is refused, never dropped
    // without a word.
    if (inputs.size() > 2)
        errors.raise("badArgument", "SET_LISTENING_ADDR of the packet build takes the address alone, as in "
                                    "pulsetap(6, \"224.0.0.10\"): " + portRule + ", so the port given after the "
                                    "address cannot be taken; nothing was changed");
    addr = mexutil::listeningAddressText(errors, inputs[1], portRule);
}
