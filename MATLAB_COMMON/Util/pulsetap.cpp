// The stream build's module object: construction, destruction and command dispatch.
#include "pulsetap.hpp"

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "base/BacklogBound.hpp"
#include "mexutil/AddressArguments.hpp"
#include "mexutil/Arguments.hpp"
#include "mexutil/InterfaceCommand.hpp"
#include "mexutil/QuietCommand.hpp"
#include "mexutil/CommandNames.hpp"
#include "mexutil/ErrorReporter.hpp"
#include "mexutil/GuardedCall.hpp"

using namespace corvid::sdr::pulsetap;  // the build's own code, beside MexFunction

namespace corvid {
namespace sdr {
namespace pulsetap {
std::atomic<bool> done(false);
std::atomic<bool> fileWrite(false);
std::string mFilename;
DataFile mOut;
std::unique_ptr<std::thread> consumer_thread;
StreamCounters counters;
std::atomic<int> recordingStopped{0};

UDPStruct pack{};
bool packHoldsData = false;
std::int32_t UDP_index = 0;
std::int32_t bCount = 0;
StreamTally tally;
StreamDelivery lastCip;
}  // namespace pulsetap
}  // namespace sdr
}  // namespace corvid

std::unique_ptr<DatagramQueue> (*MexFunction::makeQueue)(std::size_t) = &MexFunction::newQueue;

MexFunction::MexFunction() : MexFunction(Queue_Capacity) {}

MexFunction::MexFunction(std::size_t capacity) : queueLimit(capacity) {
    // The queue (its first block) is made at load with the bound of the moment (START sets
    // it afresh, and says what it makes of PULSETAP_MAX_BACKLOG_MB). A failure is not
    // fatal: START tries again and raises the error there.
    queueCapacity =
        corvid::base::backlogBound<DatagramQueue::Blocks>(queueLimit, Queue_Block_Slots, Largest_Cip, false).records;
    std::string failure;
    if (!renewQueue(queueCapacity, failure))
        messages.warn(corvid::base::Stream::err, "[pulsetap] %s; START tries again\n", failure.c_str());
    // A new module object is a new load: the host may keep the library (and so this state)
    // mapped after it deleted the previous object, whose destructor joined its producer.
    namespace st = corvid::sdr::pulsetap;
    st::done = false;
    st::fileWrite = false;
    st::mFilename.clear();
    st::recordingStopped = 0;
    st::counters.reset();
    st::pack = UDPStruct{};
    st::packHoldsData = false;
    st::UDP_index = 0;
    st::bCount = 0;
    st::tally = StreamTally{};
    st::lastCip = StreamDelivery{};
}

bool MexFunction::renewQueue(std::size_t capacity, std::string& failure) {
    // The old queue goes first (its blocks may be what stands in the way).
    queue.reset();
    try {
        queue = makeQueue(capacity);
    } catch (const std::bad_alloc&) {
        const unsigned long long bytes = static_cast<unsigned long long>(capacity) * sizeof(UDPStruct);
        failure = "the datagram queue needs its memory: mapping its first block of " +
                  std::to_string(DatagramQueue::Blocks::bytesPerBlock(
                      DatagramQueue::Blocks::blockRecordsFor(capacity, Queue_Block_Slots))) +
                  " bytes failed (a full backlog of " +
                  std::to_string(capacity) + " datagrams takes " + std::to_string(bytes) + " bytes, " +
                  std::to_string(bytes >> 20) + " MB); a smaller PULSETAP_MAX_BACKLOG_MB needs less";
        return false;
    }
    queueCapacity = capacity;
    return true;
}

std::unique_ptr<DatagramQueue> MexFunction::newQueue(std::size_t capacity) {
    // Maps and touches the first block; the queue keeps its blocks out of child processes.
    return std::make_unique<DatagramQueue>(capacity, Queue_Block_Slots);
}

MexFunction::~MexFunction() {
    namespace st = corvid::sdr::pulsetap;
    if (!owner.isThisProcess()) {
        // A forked child: the producer and the queue's tending thread are the parent's,
        // and the queue's blocks were kept out of this process (MADV_DONTFORK). Join
        // nothing, free nothing: the handles are let go without their destructors.
        worker.abandon();
        (void)queue.release();
        return;
    }
    // Unload while acquiring: the same shutdown as STOP, without its messages and pause.
    worker.end();
    worker.release();
    if (st::mOut.is_open()) st::mOut.close();
    queue.reset();  // stops its tending thread, then unmaps its blocks
}

void MexFunction::run(mexutil::Outputs outputs, mexutil::Inputs inputs) {
    const mexutil::ErrorReporter errors(getEngine(), "pulsetap");
    mexutil::guardedCommand(errors, owner, inputs, streamBuildNames,
                            "a backlog of datagrams is bounded by PULSETAP_MAX_BACKLOG_MB",
                            [&](mexutil::CommandCode command) {
                                tellStoppedRecording(errors);
                                runCommand(command, outputs, inputs, errors);
                            });
}

void MexFunction::tellStoppedRecording(const mexutil::ErrorReporter& errors) {
    namespace st = corvid::sdr::pulsetap;
    const int reason = st::recordingStopped.exchange(0);
    if (!reason) return;
    // The producer wrote its last record before it handed the reason over: the count is final.
    const std::uint64_t records = st::mOut.wholeRecords(Datagram_Bytes);
    errors.warn("recordingStopped",
                "recording stopped: writing " + st::mFilename + " failed (" + std::strerror(reason) + ") after " +
                    std::to_string(records) + " whole records" +
                    (records == 0 ? " (the empty file is removed at STOP)" : "") +
                    "; acquisition goes on without recording, and the next START records into a new file");
}

// A debug build's -DDEBUG would turn the command's name below into a number.
#pragma push_macro("DEBUG")
#undef DEBUG
void MexFunction::runCommand(mexutil::CommandCode command, mexutil::Outputs outputs, mexutil::Inputs inputs,
                             const mexutil::ErrorReporter& errors) {
    switch (command) {
        case STOP: stopAcquisition(); break;
        case START: startAcquisition(false, errors); break;
        case INIT_PRI_UAS: initPri(outputs, inputs, false, errors); break;
        case GET_UAS_CIP: getCip(outputs, inputs, false, errors); break;
        case INIT_PRI_WX: initPri(outputs, inputs, true, errors); break;
        case GET_WX_CIP: getCip(outputs, inputs, true, errors); break;
        case SET_LISTENING_ADDR: setListeningAddr(inputs, errors); break;
        case START_FILE: startAcquisition(true, errors); break;
        case DEBUG:
            messages.note(corvid::base::Stream::out, "MEX: Debug #8\n");
            // A call that asks for no output (pulsetap(8);) gets an empty output list, in MATLAB
            // and in our host alike: the counters are returned only when asked for.
            if (outputs.size() > 0) outputs[0] = countersReport();
            break;
        case SKIP_TO_LIVE: skipToLive(); break;
        case QUIET: mexutil::quietCommand(errors, outputs, inputs, messages); break;
        case SET_INTERFACE: mexutil::setInterfaceCommand(errors, inputs, interfaceSetting); break;
        case LAST_CIP:
            if (outputs.size() > 0) outputs[0] = lastCipReport();
            break;
        default: break;  // unknown codes, negative ones too, do nothing
    }
}
#pragma pop_macro("DEBUG")

void MexFunction::setListeningAddr(mexutil::Inputs inputs, const mexutil::ErrorReporter& errors) {
    messages.note(corvid::base::Stream::out, "\nset addr\n");
    mexutil::CallNeeds("SET_LISTENING_ADDR").inputs(3).check(errors, inputs);
    std::string text = mexutil::listeningAddressText(
        errors, inputs[1], "the port is SET_LISTENING_ADDR's next input: pulsetap(6, \"127.0.0.1\", 13251)");
    // Both inputs are checked before either member changes: a missing or unusable port
    // leaves the address and the port as they were.
    const std::int32_t newPort = mexutil::portElement0(errors, inputs[2], "SET_LISTENING_ADDR's port");
    addr = std::move(text);
    port = newPort;
}

bool MexFunction::acquisitionStarted() const { return corvid::sdr::pulsetap::consumer_thread != nullptr && queue != nullptr; }

bool MexFunction::collectionHalted() const { return acquisitionStarted() && queue->producerHasEnded(); }

mexutil::HaltedCollection MexFunction::haltedCollection() const {
    return mexutil::HaltedCollection{corvid::sdr::pulsetap::counters.halt.reason("datagrams"), "datagrams",
                                     listeningAddr + ":" + std::to_string(listeningPort)};
}

bool MexFunction::answeredWithoutData(const mexutil::Outputs& outputs, const char* request,
                                      const mexutil::ErrorReporter& errors) const {
    if (!acquisitionStarted()) {
        mexutil::requestWhileStopped(errors, outputs, request, "pulsetap(1)");
        return true;
    }
    if (collectionHalted() && queue->size() == 0) {
        mexutil::requestWhileHalted(errors, outputs, request, haltedCollection());
        return true;
    }
    return false;
}
