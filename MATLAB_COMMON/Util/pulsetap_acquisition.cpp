// START, START_FILE, STOP and the producer thread that queues (and records) every datagram.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>

#include <boost/asio/error.hpp>
#include <boost/chrono.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/system/system_error.hpp>

#include "DataFileName.hpp"
#include "base/RateLimitedReport.hpp"
#include "base/BacklogBound.hpp"
#include "FormatTime.hpp"
#include "net/KernelDrops.hpp"
#include "pulsetap.hpp"

namespace st = pulsetapstate;

namespace {
// Lets the new thread reach its first receive before MATLAB goes on.
const boost::chrono::microseconds Start_Settle(250);
// STOP's pause between raising `done` and the join.
const boost::chrono::milliseconds Stop_Pause(500);
// The producer's pause after a receive wait that brought nothing.
const boost::chrono::milliseconds Idle_Pause(50);
}  // namespace

void MexFunction::startAcquisition(bool recording, const mexutil::ErrorReporter& errors) {
    // Halted (the producer ended itself): join it and drop its backlog before starting anew.
    if (st::consumer_thread && st::done) stopAcquisition();
    // Running: the socket is the producer's, so it is not touched at all (not even to find
    // it open); the running acquisition goes on. `done` stays as the producer left it.
    if (st::consumer_thread) throw boost::system::system_error(boost::asio::error::already_open, "open");

    // The backlog's bound for this acquisition; a queue of another size is made afresh.
    const corvid::base::BacklogBound bound = corvid::base::backlogBound<DatagramQueue>(queueLimit, Queue_Block_Slots);
    if (!queue || bound.records != queueCapacity) {
        std::string failure;
        if (!renewQueue(bound.records, failure)) errors.raise("outOfMemory", "START: " + failure);
    }
    // The producer's next blocks, mapped and touched before it runs (fewer when memory is
    // short: the producer then maps its own as a backlog grows).
    (void)queue->tend();

    if (recording) st::fileWrite = true;
    client.setAddr(addr, static_cast<std::int16_t>(static_cast<std::uint16_t>(port & 0xFFFF)));
    try {
        client.listen();
    } catch (...) {
        // A START that fails (port in use, an address not of this host) leaves the module
        // as after STOP: the socket it opened is closed again, so the next START can work.
        try {
            client.close();  // no producer exists: this thread may
        } catch (...) {
        }
        throw;
    }
    st::done = false;
    listeningAddr = addr;
    listeningPort = port;
    // The stream position belongs to the acquisition before: a CIP without a new PRI
    // request begins with the first datagram of this one.
    st::packHoldsData = false;
    st::UDP_index = 0;
    // Counters start afresh only now: a START that failed above left a running one's alone.
    st::counters.reset();
    st::counters.socketInode = UDP::socketInode(client.descriptor());
    st::counters.receiveBufferBytes = client.grantedReceiveBufferBytes();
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
    st::counters.started = true;
    st::counters.queueCapacity = queueCapacity;
    corvid::base::reportBacklogBound(messages, bound, "datagrams");

    st::consumer_thread = new boost::thread([this] { producerLoop(); });
    boost::this_thread::sleep_for(Start_Settle);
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
    st::done = true;
    boost::this_thread::sleep_for(Stop_Pause);
    messages.note(corvid::base::Stream::err, "slept\n");
    // Without a producer (before any START, a second STOP) there is nothing to join or delete.
    if (st::consumer_thread) st::consumer_thread->join();
    messages.note(corvid::base::Stream::err, "joined with consumer thread\n");
    // Safe: no producer exists any more. The backlog is thrown away, and a fresh queue
    // gives back the blocks it held, so STOP returns the process to its size at load.
    // Should the fresh queue fail, the module has no queue (never a freed one):
    // requests do nothing and the next START tries again or says why it cannot.
    std::string failure;
    if (!renewQueue(queueCapacity, failure)) messages.warn(corvid::base::Stream::err, "[pulsetap] %s\n", failure.c_str());
    messages.note(corvid::base::Stream::err, "joining thread\n");
    delete st::consumer_thread;
    st::consumer_thread = nullptr;
    messages.note(corvid::base::Stream::err, "deleting thread\n");
    messages.note(corvid::base::Stream::err, "count: %u\n", static_cast<unsigned>(cipcount));
    cipcount = 0;
    if (st::mOut.is_open()) st::mOut.close();
    st::counters.recording.store(false);
}

namespace {
std::int64_t steadyNanos() {
    return boost::chrono::duration_cast<boost::chrono::nanoseconds>(
               boost::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

void MexFunction::producerLoop() {
    StreamCounters& counters = st::counters;
    const auto relaxed = boost::memory_order_relaxed;
    // Nothing may escape this thread: every failure is reported and ends acquisition.
    try {
        bool writeFailed = false;
        bool fullReported = false;
        std::uint64_t emptySeen = client.emptyDatagramsDropped();
        ratelimit::RateLimitedReport mismatchReport;
        while (!st::done) {
            void* payload = nullptr;
            const std::size_t length = client.recvFrom(payload);
            // Empty datagrams the client dropped during that wait: received, too short.
            const std::uint64_t empty = client.emptyDatagramsDropped() - emptySeen;
            if (empty != 0) {
                emptySeen += empty;
                counters.datagramsReceived.store(counters.datagramsReceived.load(relaxed) + empty, relaxed);
                counters.droppedLength.store(counters.droppedLength.load(relaxed) + empty, relaxed);
                st::shortDatagrams += empty;
                counters.lastDatagramNanos.store(steadyNanos(), relaxed);
            }
            if (!payload || length == 0) {
                // Only a wait that brought nothing pauses; a datagram never does.
                boost::this_thread::sleep_for(Idle_Pause);
                continue;
            }
            StreamCounters::bump(counters.datagramsReceived);
            const std::int64_t arrived = steadyNanos();  // the one clock read per datagram
            counters.lastDatagramNanos.store(arrived, relaxed);
            if (length < Datagram_Bytes) {
                StreamCounters::bump(counters.droppedLength);
                // Never padded and never completed from older buffer bytes: zeros there could
                // forge a marker. Dropped and counted, and straight back to the socket; the
                // line is printed at most once a second, so a flood cannot slow the producer
                // through the terminal.
                const std::uint64_t dropped = ++st::shortDatagrams;
                std::uint64_t notPrinted = 0;
                if (mismatchReport.due(notPrinted)) {
                    if (notPrinted == 0)
                        messages.warn(corvid::base::Stream::out,
                                      "\r[pulsetap] datagram size mismatch?  Expected %zu and received %zu (%llu "
                                      "dropped)",
                                      Datagram_Bytes, length, static_cast<unsigned long long>(dropped));
                    else
                        messages.warn(corvid::base::Stream::out,
                                      "\r[pulsetap] datagram size mismatch?  Expected %zu and received %zu (%llu "
                                      "dropped, %llu lines not shown)",
                                      Datagram_Bytes, length, static_cast<unsigned long long>(dropped),
                                      static_cast<unsigned long long>(notPrinted));
                }
                continue;
            }
            // Bytes past the first 8192 are ignored.
            const std::size_t level = queuedDatagrams.load();
            const bool queued = level < queueCapacity && queue->emplaceStamped(arrived, payload);
            if (queued) {
                queuedDatagrams.fetch_add(1);
                arrivals.recordQueued();  // after the count: a waiting request finds it
                StreamCounters::bump(counters.datagramsAccepted);
                if (level + 1 > counters.queueHighWater.load(relaxed)) counters.queueHighWater.store(level + 1, relaxed);
            } else {
                StreamCounters::bump(counters.droppedQueueFull);
                st::done = true;
                if (!fullReported) messages.warn(corvid::base::Stream::err, "Error -- queue full.\n");
                fullReported = true;
            }
            if (st::fileWrite && st::mOut.is_open() && !writeFailed) {
                if (!st::mOut.writeRecord(payload, Datagram_Bytes)) {
                    // The file keeps its whole records only; nothing more is written to it.
                    writeFailed = true;
                    counters.recording.store(false);
                    messages.warn(corvid::base::Stream::err, "[pulsetap] writing %s failed: %s; recording stopped\n",
                                  st::mFilename.c_str(), std::strerror(errno));
                }
            }
        }
    } catch (const std::exception& e) {
        st::done = true;
        messages.warn(corvid::base::Stream::err, "[pulsetap] receive failed: %s; acquisition stopped\n", e.what());
    } catch (...) {
        st::done = true;
        messages.warn(corvid::base::Stream::err, "[pulsetap] receive failed; acquisition stopped\n");
    }
    // The socket's line in /proc/net/udp goes with the socket: keep its last count.
    const std::int64_t kernelDrops = UDP::kernelDropsForInode(counters.socketInode);
    counters.kernelDropsAtClose.store(kernelDrops < 0 ? 0 : kernelDrops);
    try {
        client.close();
    } catch (const std::exception& e) {
        messages.warn(corvid::base::Stream::err, "[pulsetap] closing the socket failed: %s\n", e.what());
    }
}
