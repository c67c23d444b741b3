// START, START_FILE, STOP and the producer thread that queues (and records) every datagram.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <thread>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include "DataFileName.hpp"
#include "base/BacklogBound.hpp"
#include "FormatTime.hpp"
#include "mexutil/InterfaceCommand.hpp"
#include "net/QueueSink.hpp"
#include "mexutil/ReceiveReport.hpp"
#include "net/ReceiveLoop.hpp"
#include "pulsetap.hpp"

using namespace corvid::sdr::pulsetap;  // the build's own code, beside MexFunction

namespace st = corvid::sdr::pulsetap;

namespace {
// The producer's pause after a receive wait (the profile's 1 s) that brought nothing.
constexpr std::chrono::milliseconds Idle_Pause{50};

// What the receive loop (src/net/ReceiveLoop.hpp) does with the stream's datagrams: one of
// 8192 bytes or more is a slot (a longer one is cut to it), a shorter one is dropped, each
// one that is received while recording is written to the data file (those the queue has no
// room for too), a full queue or a failed receive halts collection. Producer thread only.
class StreamSink : public UDP::QueueSink<UDPStruct> {
public:
    StreamSink(DatagramQueue& queue, const corvid::base::Messages& messages)
        : QueueSink(queue, st::counters, messages, "[pulsetap] ", "datagrams") {}

    static bool goodLength(std::size_t length) { return length >= Datagram_Bytes; }

    void accepted(unsigned char* slot, std::size_t) { record(slot); }

    // Never padded and never completed from older bytes: zeros there could forge a marker.
    // The loop offers the line at most once a second, so a flood cannot slow the producer
    // through the terminal; an empty datagram has no size to report. The line ends, so the
    // next line never runs on from it. The count is the loop's (this one included): every
    // datagram dropped for its length since START.
    void wrongLength(std::size_t length, bool due, std::uint64_t notPrinted) {
        if (!due) return;
        const unsigned long long dropped = st::counters.droppedLength.load(std::memory_order_relaxed);
        if (notPrinted == 0)
            messages_.warn(corvid::base::Stream::out,
                           "\r[pulsetap] datagram size mismatch?  Expected %zu and received %zu (%llu dropped)\n",
                           Datagram_Bytes, length, dropped);
        else
            messages_.warn(corvid::base::Stream::out,
                           "\r[pulsetap] datagram size mismatch?  Expected %zu and received %zu (%llu dropped, %llu "
                           "lines not shown)\n",
                           Datagram_Bytes, length, dropped, static_cast<unsigned long long>(notPrinted));
    }

    // The first datagram the full queue cannot take halts collection; it is still recorded.
    bool full(const unsigned char* datagram, std::size_t) {
        st::done = true;
        messages_.warn(corvid::base::Stream::err, "Error -- queue full.\n");
        record(datagram);
        haltOnFullQueue();
        return false;
    }

    // No block for it (no memory): dropped from the queue, still recorded.
    void noMemory(const unsigned char* datagram, std::size_t) { record(datagram); }

    bool quiet() {
        std::this_thread::sleep_for(Idle_Pause);
        return true;
    }

    void failed(const char* why) {
        st::done = true;
        if (why)
            messages_.warn(corvid::base::Stream::err, "[pulsetap] receive failed: %s; acquisition stopped\n", why);
        else
            messages_.warn(corvid::base::Stream::err, "[pulsetap] receive failed; acquisition stopped\n");
        haltOnFailure(why);
    }

    void leaving() {}

    void closed(const char* why) {
        if (why) messages_.warn(corvid::base::Stream::err, "[pulsetap] closing the socket failed: %s\n", why);
    }

private:
    // One 8192-byte record per datagram while recording. After a failed write the file keeps
    // its whole records only, and nothing more is written to it (`recording` stays false for
    // a producer started again after a halt).
    void record(const void* datagram) {
        if (writeFailed_ || !st::fileWrite || !st::mOut.is_open() || !st::counters.recording.load()) return;
        if (st::mOut.writeRecord(datagram, Datagram_Bytes)) return;
        const int reason = errno ? errno : EIO;
        writeFailed_ = true;
        st::counters.recording.store(false);
        messages_.warn(corvid::base::Stream::err, "[pulsetap] writing %s failed: %s; recording stopped\n",
                       st::mFilename.c_str(), std::strerror(reason));
        // Last: the MATLAB thread reads the file's record count once it sees this.
        st::recordingStopped.store(reason);
    }

    bool writeFailed_ = false;
};
}  // namespace

void MexFunction::startAcquisition(bool recording, const mexutil::ErrorReporter& errors) {
    // The card first: a START that cannot listen where it was told changes nothing.
    const bool multicast = UDP::isMulticastGroup(addr);
    const UDP::NetworkInterface card = mexutil::interfaceForStart(errors, interfaceSetting, addr, multicast);
    // Running or halted (the producer ended itself): START restarts, as in the packet build and
    // navwatch. The producer is stopped and joined (as STOP would, with its lines), its backlog
    // dropped and its data file closed, before the socket is touched: until then it is the
    // producer's.
    if (worker.started()) stopAcquisition();

    // The backlog's bound for this acquisition; a queue of another size is made afresh.
    const corvid::base::BacklogBound bound =
        corvid::base::backlogBound<DatagramQueue::Blocks>(queueLimit, Queue_Block_Slots, Largest_Cip);
    if (!queue || bound.records != queueCapacity) {
        std::string failure;
        if (!renewQueue(bound.records, failure)) errors.raise("outOfMemory", "START: " + failure);
    }
    // The producer's next blocks, mapped and touched before it runs (fewer when memory is
    // short: the producer then maps its own as a backlog grows), and from now on the
    // queue's tending thread keeps them ready until STOP.
    (void)queue->startTending();

    if (recording) st::fileWrite = true;
    try {
        worker.listen(addr, static_cast<std::uint32_t>(port), card.index);
    } catch (...) {
        // A START that fails (port in use, an address not of this host) leaves the module
        // as after STOP (the worker closed the socket again), so the next START can work.
        queue->stopTending();
        throw;
    }
    if (multicast)
        mexutil::joinedLine(messages, corvid::base::Stream::err, "[pulsetap] ", addr, card);
    listeningAddr = addr;
    listeningPort = port;
    // The stream position belongs to the acquisition before: a CIP without a new PRI
    // request begins with the first datagram of this one.
    st::packHoldsData = false;
    st::UDP_index = 0;
    st::tally = StreamTally{};  // datagrams are numbered afresh from 1
    // Counters start afresh only now: a START that failed above left a running one's alone.
    worker.countAfresh();
    UDP::warnOnSmallReceiveBuffer("pulsetap", st::counters.receiveBufferBytes, UDP::SyncClient::kernelRecvBufferRequest);

    const bool record = st::fileWrite;
    messages.note(corvid::base::Stream::out, record ? "File requested\n" : "No File\n");
    std::string notOpened;  // why the data file could not be opened; empty when it was
    if (record) notOpened = openDataFile(recording ? "START_FILE" : "START");
    // Recording stays on from the first START_FILE: a plain START that records says why
    // (after the specified lines, so nothing stands between them in a combined log).
    if (record && !recording)
        messages.note(corvid::base::Stream::err, "[pulsetap] recording: START_FILE was used since load, so every START records "
                      "until clear pulsetap\n");
    st::counters.recording.store(record && st::mOut.is_open());
    corvid::base::reportBacklogBound(messages, bound, "datagrams");

    try {
        DatagramQueue& into = *queue;
        worker.start([this, &into]() noexcept { producerLoop(into); });
    } catch (...) {
        // No thread to be had: nothing of this START stays open (the worker closed the socket).
        if (st::mOut.is_open()) st::mOut.close();
        st::counters.recording.store(false);
        queue->stopTending();
        throw;
    }
    // Last, once acquisition runs: a script that turned the warning into an error
    // (warning('error', id)) gets the error with the module in a state STOP can end.
    if (!notOpened.empty()) errors.warn("recordingNotOpened", notOpened);
}

std::string MexFunction::openDataFile(const char* command) {
    // Created new, never through a link, at the first free name of this minute's series.
    errno = 0;
    const bool opened = st::mOut.open(dataDirectory(), FormatTime(boost::posix_time::second_clock::universal_time()));
    const int reason = errno;
    st::mFilename = st::mOut.path();
    if (!opened) {
        messages.warn(corvid::base::Stream::out, "open fail\n");
        return std::string(command) + ": cannot open the data file " + st::mFilename + " (" +
               (reason ? std::strerror(reason) : "unknown reason") +
               "); acquisition goes on without recording (PULSETAP_DATA_DIR names the folder)";
    }
    messages.note(corvid::base::Stream::out, "File Open:\n");
    // The full path: a relative PULSETAP_DATA_DIR means the current folder at START.
    messages.note(corvid::base::Stream::err, "[pulsetap] recording to %s\n", st::mFilename.c_str());
    return std::string();
}

void MexFunction::stopAcquisition() {
    messages.note(corvid::base::Stream::err, "MEX: trying to stop\n");
    worker.askToStop();
    messages.note(corvid::base::Stream::err, "slept\n");
    // Without a producer (before any START, a second STOP) there is nothing to join or delete.
    if (worker.started()) {
        // Joined already when SKIP_TO_LIVE could not start a new producer after a halt.
        worker.join();
        // The queue and its high-water mark go below: DEBUG reports this acquisition's
        // figures from here until the next START.
        stoppedFigures = mexutil::ReceiveFigures::of(st::counters, queue.get());
        stoppedFigures.collecting = false;
        const std::string causes = mexutil::lossCausesLine(stoppedFigures, -1, "datagrams");
        if (!causes.empty()) messages.warn(corvid::base::Stream::err, "%s", causes.c_str());
    }
    messages.note(corvid::base::Stream::err, "joined with consumer thread\n");
    // Safe: no producer exists any more, and the tending thread ends next. The backlog is
    // thrown away, and a fresh queue gives back the blocks it held, so STOP returns the
    // process to its size at load. Should the fresh queue fail, the module has no queue:
    // requests do nothing and the next START tries again or says why it cannot.
    if (queue) queue->stopTending();
    std::string failure;
    if (!renewQueue(queueCapacity, failure)) messages.warn(corvid::base::Stream::err, "[pulsetap] %s\n", failure.c_str());
    stoppedFigures.queueLevel = 0;
    stoppedFigures.secondsBehind = 0;
    messages.note(corvid::base::Stream::err, "joining thread\n");
    worker.release();
    messages.note(corvid::base::Stream::err, "deleting thread\n");
    messages.note(corvid::base::Stream::err, "count: %u\n", static_cast<unsigned>(cipcount));
    cipcount = 0;
    if (st::mOut.is_open()) st::mOut.close();
    st::counters.recording.store(false);
}

void MexFunction::producerLoop(DatagramQueue& into) {
    StreamSink sink(into, messages);
    UDP::receiveUntilStopped(client, sink, st::counters, st::done);
}

void MexFunction::restartProducer() {
    // The client keeps START's address, port and options; its socket was closed by the
    // producer that ended.
    worker.listenAgain();
    queue->producerResumed();
    try {
        DatagramQueue& into = *queue;
        worker.start([this, &into]() noexcept { producerLoop(into); });
    } catch (const std::exception& e) {
        // No producer: halted again, for this reason; the joined handle stays for STOP.
        st::counters.halt.receiveFailed(e.what());
        queue->producerEnded();
        throw;
    }
}
