// pulsetap, stream build: brings the radar's raw sample stream into MATLAB.
//
// Design: two threads of the module's meet here, the MATLAB thread (every command) and one
// producer thread per START, besides the queue's own tending thread. There are no locks.
// - The MATLAB thread sets up `client` and opens `mOut` before it creates the producer, all
//   through `worker` (src/net/Worker.hpp), which alone creates, joins and deletes the
//   producer; from then on only the producer receives on the socket, writes `mOut` and,
//   as its last act, closes the socket. STOP (or the destructor) joins the producer before
//   it lets the queue, the client or the data file go.
// - The producer runs the receive loop of every worker (src/net/ReceiveLoop.hpp) with the
//   stream's sink (pulsetap_acquisition.cpp): datagrams land straight in the queue's slots,
//   in batches. `queue` has one producer (room, publish) and one consumer (the MATLAB thread
//   inside a request or SKIP_TO_LIVE); its tending thread runs from START to STOP and keeps
//   the producer's next blocks ready, so the producer neither maps nor faults in memory as
//   a backlog grows (src/base/CountedQueue.hpp). STOP replaces the queue only after both
//   joins.
// - `done` and `fileWrite` are atomic booleans with sequentially consistent stores. `done` is
//   raised by STOP and by the producer itself (queue full, receive error); the producer
//   reads it before every pass. A producer that ends by itself also keeps its reason
//   (counters.halt) and tells the queue (producerEnded): collection has halted. Requests go
//   on taking what was queued before, then fail at once (pulsetap:halted); SKIP_TO_LIVE
//   joins the ended producer and starts a new one on the same socket settings, queue and
//   data file.
// - The stream position (`pack`, `UDP_index`, `bCount`), the datagrams' numbering (`tally`)
//   and LAST_CIP's record (`lastCip`) belong to the MATLAB thread alone.
// - Each batch of datagrams carries its arrival time (the loop's one clock read per batch)
//   as its queue stamp, for the age of the backlog (secondsBehind).
// - The atomics of `counters` are written by the producer only (relaxed) and may be read by
//   anyone; START resets `counters` before the producer exists.
// No MATLAB array ever reaches the producer thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "DataFile.hpp"
#include "MatlabDataArray.hpp"
#include "PulseExtraction.hpp"
#include "StreamCounters.hpp"
#include "StreamPlace.hpp"
#include "UDPStruct.hpp"
#include "base/BacklogBound.hpp"
#include "base/Messages.hpp"
#include "base/OwnerProcess.hpp"
#include "base/GiveUpReport.hpp"
#include "base/QuietDeadline.hpp"
#include "mex.hpp"
#include "mexutil/CallArguments.hpp"
#include "mexutil/ErrorReporter.hpp"
#include "mexutil/HaltedRequest.hpp"
#include "mexutil/PulsetapCommands.hpp"
#include "mexutil/ReceiveReport.hpp"
#include "net/Worker.hpp"
#include "net/syncudp.hpp"

// The build's own code lives in corvid::sdr::pulsetap, as the packet build's does: the
// command codes and names (src/mexutil/PulsetapCommands.hpp, shared with the packet build)
// and the module-level state below.
namespace corvid {
namespace sdr {
namespace pulsetap {

// The smallest backlog bound must hold the largest CIP: a weather CIP's samples, begun
// anywhere in a datagram (499 datagrams; a UAS CIP spans 262).
constexpr corvid::base::BacklogNeed Largest_Cip{
    (static_cast<std::size_t>(pulse::Wx.cipLength) + Samples_Per_Datagram - 1 + Samples_Per_Datagram - 1) /
        Samples_Per_Datagram,
    "one GET_WX_CIP", "datagrams"};
static_assert(Largest_Cip.records == 499, "a weather CIP spans 499 datagrams at most");

// Module-level state, shared by the MATLAB thread and the producer thread (see Design above).
extern std::atomic<bool> done;       // acquisition must stop or has stopped
extern std::atomic<bool> fileWrite;  // every START records; set by START_FILE, never cleared
extern std::string mFilename;        // data file of the last recording START
extern DataFile mOut;                // the data file; written by the producer only
// The producer's handle (the name is the one the module has always documented for it);
// null when none runs or waits to be joined. Created, joined and deleted by the module's
// `worker` alone.
extern std::unique_ptr<std::thread> consumer_thread;
// Loss accounting since the last START (pulsetap(8)).
extern StreamCounters counters;
// A recording the producer stopped on a failed write, not yet told: the system's reason
// (errno), 0 when there is none. The producer stores it once per recording (after its last
// write); the MATLAB thread takes it at the next call and raises pulsetap:recordingStopped,
// since the producer never touches the host.
extern std::atomic<int> recordingStopped;

// Stream position: MATLAB thread only.
extern UDPStruct pack;        // the last datagram a request took
extern bool packHoldsData;    // false until a request has taken a datagram into pack
extern std::int32_t UDP_index;  // first undelivered sample of pack; 4096 = used up
extern std::int32_t bCount;     // running sample count of INIT_PRI_UAS's diagnostics
extern StreamTally tally;       // datagrams taken since START, and pack's number
extern StreamDelivery lastCip;  // LAST_CIP: the last PRI or CIP delivered (kept across STOP)
}  // namespace pulsetap
}  // namespace sdr
}  // namespace corvid

class MexFunction : public matlab::mex::Function {
public:
    // MATLAB thread, at load. Makes the queue (its first block); opens nothing.
    MexFunction();
    // For tests that fill the queue: the same module with a queue of `queueCapacity` slots.
    explicit MexFunction(std::size_t queueCapacity);
    // MATLAB thread, at unload. Stops and joins a running producer first (at most one
    // receive wait and one pause, about 1.05 s), so it never outlives the queue, the client
    // or the data file.
    ~MexFunction() override;

    MexFunction(const MexFunction&) = delete;
    MexFunction& operator=(const MexFunction&) = delete;

    // Defined in the entry source (pulsetap_mex.cpp): hands the call's arrays to run().
    void operator()(matlab::mex::ArgumentList outputs, matlab::mex::ArgumentList inputs) override;
    // MATLAB thread. Runs one command (docs/pulsetap-stream.md has the command reference)
    // through the module's guarded call (mexutil/GuardedCall.hpp): every failure leaves as a
    // MATLAB error with a pulsetap:reason identifier.
    void run(mexutil::Outputs outputs, mexutil::Inputs inputs);

    // MATLAB's thread. Quiet: the module's progress lines (its own and the producer's) are
    // not printed from the next line on; warnings still are. Starts as PULSETAP_QUIET says.
    void setQuiet(bool quiet) { messages.setQuiet(quiet); }

    // Every line the module and its producer print; made first, so the constructor can
    // report, and outlives the producer (the destructor joins it).
    corvid::base::Messages messages;
    matlab::data::ArrayFactory factory;
    std::uint32_t cipcount = 0;  // UAS CIPs delivered complete since load or the last STOP
    // Null only after making a queue failed (STOP's fresh queue, or the one at load); START
    // then tries again and says how much memory it needs if it still cannot.
    std::unique_ptr<corvid::sdr::pulsetap::DatagramQueue> queue;
    UDP::SyncClient client;
    // The producer's life (set-up, listen or close, counters, thread, stop and join) over
    // the module-wide `done`, `counters` and `consumer_thread`.
    UDP::Worker<UDP::SyncClient, corvid::sdr::pulsetap::StreamCounters> worker{
        client, corvid::sdr::pulsetap::counters, corvid::sdr::pulsetap::done, corvid::sdr::pulsetap::consumer_thread};
    std::string addr = "127.0.0.1";
    std::int32_t port = 13251;
    // SET_INTERFACE's card for the next START: a name or an IPv4 address; empty for the
    // routing table's choice.
    std::string interfaceSetting;
    // The queue's own capacity in datagrams (tests make it small).
    std::size_t queueLimit = corvid::sdr::pulsetap::Queue_Capacity;
    // The exact number of datagrams the queue may hold now: queueLimit or less, as the
    // backlog's memory budget allows (src/base/BacklogBound.hpp); set at load and at START.
    // The queue holds no more, though its last block may have slots beyond it.
    std::size_t queueCapacity = corvid::sdr::pulsetap::Queue_Capacity;
    // A request gives up once its quiet time, added up over the request, reaches this.
    // Always the default in use; tests shorten it to count a wait instead of timing one.
    corvid::base::WaitClock::duration giveUpAfter = corvid::base::GiveUpWithoutData;
    // Makes every queue (newQueue unless a test that cannot exhaust the address space safely
    // puts a failing one in its place).
    static std::unique_ptr<corvid::sdr::pulsetap::DatagramQueue> (*makeQueue)(std::size_t capacity);
    // A new, empty queue of `capacity` datagrams with its first block mapped and touched;
    // child processes inherit none of its blocks (src/base/ReadyBlockQueue.hpp). Throws
    // std::bad_alloc when the block cannot be had.
    static std::unique_ptr<corvid::sdr::pulsetap::DatagramQueue> newQueue(std::size_t capacity);

    // Where the current (or last) acquisition listens, for the give-up lines.
    std::string listeningAddr = "127.0.0.1";
    std::int32_t listeningPort = 13251;

private:
    // The process that loaded the module: a forked child's unload releases nothing.
    corvid::base::OwnerProcess owner;
    // DEBUG's figures while no producer exists: those of the acquisition the last STOP
    // ended (its queue is gone by then), none before the first.
    mexutil::ReceiveFigures stoppedFigures;

    // Replaces the queue (none may be running) by a new one of `capacity`; on failure the
    // module has none, and the text says what the queue needed.
    bool renewQueue(std::size_t capacity, std::string& failure);

    void runCommand(mexutil::CommandCode command, mexutil::Outputs outputs, mexutil::Inputs inputs,
                    const mexutil::ErrorReporter& errors);
    // Raises pulsetap:recordingStopped when the producer stopped a recording since the last
    // call. First in every call: made an error (warning('error', id)), it leaves the module
    // as it was, and the call after runs as usual.
    void tellStoppedRecording(const mexutil::ErrorReporter& errors);
    void startAcquisition(bool recording, const mexutil::ErrorReporter& errors);
    void stopAcquisition();
    // Opens this START's data file and prints its lines; returns why it could not (the
    // text of START's warning), empty when it is open. `command` names the START.
    std::string openDataFile(const char* command);
    // The producer thread's body: the receive loop into `into` until `done`.
    void producerLoop(corvid::sdr::pulsetap::DatagramQueue& into);
    // SKIP_TO_LIVE on a halted acquisition, its backlog dropped: joins the ended producer
    // and starts a new one on the same address, port, queue and data file, its counters
    // going on. Throws the client's errors (the acquisition then stays halted).
    void restartProducer();

    void setListeningAddr(mexutil::Inputs inputs, const mexutil::ErrorReporter& errors);
    // SKIP_TO_LIVE: drops every datagram queued now and resets the stream position as START
    // does; a halted acquisition collects again.
    void skipToLive();
    // DEBUG: the counters of the current or last acquisition as a 1x1 struct.
    matlab::data::StructArray countersReport();
    // LAST_CIP: what the last PRI or CIP a request delivered was, as a 1x1 struct.
    matlab::data::StructArray lastCipReport();
    void initPri(mexutil::Outputs outputs, mexutil::Inputs inputs, bool weather, const mexutil::ErrorReporter& errors);
    void getCip(mexutil::Outputs outputs, mexutil::Inputs inputs, bool weather, const mexutil::ErrorReporter& errors);
    // A producer exists (collecting, or halted with what it queued still there) and the
    // queue too: requests take datagrams.
    bool acquisitionStarted() const;
    // The producer stopped collecting by itself (queue full, receive failed).
    bool collectionHalted() const;
    // Once halted: why, and where the producer listened.
    mexutil::HaltedCollection haltedCollection() const;
    // The check every request makes first: true when it returns at once, with nothing
    // (before START, after STOP) or pulsetap:halted once the halted producer's datagrams
    // are all taken.
    bool answeredWithoutData(const mexutil::Outputs& outputs, const char* request,
                             const mexutil::ErrorReporter& errors) const;
    // A give-up's line, or, when the take found the producer halted, the line of a request
    // that ran out of what it had queued.
    void reportGiveUp(const char* request, const corvid::base::GiveUpFacts& facts, const std::string& outcome) const;
};
