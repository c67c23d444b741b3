#include "navwatch.hpp"

#include <atomic>
#include <boost/asio/error.hpp>
#include <boost/chrono.hpp>
#include <boost/system/system_error.hpp>
#include <boost/thread/lock_guard.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "ImuDatagram.hpp"
#include "ImuRecordOutput.hpp"
#include "imumeta.hpp"
#include "mexutil/Arguments.hpp"
#include "mexutil/QuietCommand.hpp"
#include "mexutil/ErrorReporter.hpp"
#include "mexutil/GuardedCall.hpp"

namespace {

// Module-level state: one instance per loaded module, shared by MATLAB's thread and the
// listener.
//
// Who touches what:
// - consumer_thread, time_count: MATLAB's thread only.
// - pack: written by the listener, read by TIME, both under recordLock. The listener copies
//   a whole datagram's record and sets `done` inside one hold of the lock; TIME tests
//   `done`, copies `pack` and clears `done` inside one hold. So a report is always one
//   datagram, and a record that lands while TIME builds its outputs stays new.
// - done: "a record has arrived that TIME has not reported". Set by the listener, cleared
//   by START and by a reporting TIME.
// - timeout: set by STOP and by a TIME time-out, cleared by START and by the listener when
//   no datagram has arrived since load (the unit has not started sending yet).
// - stopRequested: set by STOP and by the destructor, cleared by START. Unlike `timeout`
//   the listener looks at it on every pass, so STOP ends it in bounded time whatever the
//   traffic, and a TIME time-out still acts only at an empty receive.
// - listenerEnded: set by the listener after it has closed the socket (its last act on
//   the client), cleared by START. Until it is set the client belongs to the listener.
// - isfirst: the listener only (and the destructor, once the listener is joined).
//   Successive listeners never overlap (each is joined before the next starts), so the
//   join orders one listener's write before the next one's read.
// All atomics use sequentially consistent loads and stores.
std::unique_ptr<boost::thread> consumer_thread;
std::atomic<bool> done{false};
imuData pack{};
boost::mutex recordLock;
std::int32_t time_count = 0;
std::atomic<bool> timeout{false};
bool isfirst = false;
std::atomic<bool> stopRequested{false};
std::atomic<bool> listenerEnded{false};
// Datagrams too short for a record (empty ones too) since the last START: written by the
// listener alone (relaxed), reset by START before the listener exists, read by anyone.
std::atomic<std::uint64_t> datagramsTooShort{0};

// 5000 calls without a new record declare a time-out: with TIME's own 100 us pause that is
// at least half a second of silence plus the caller's own time between calls.
constexpr std::int32_t timeoutCalls = 5000;
// Keeps a caller that polls TIME in a tight loop from spinning a core.
constexpr auto emptyTimePause = boost::chrono::microseconds(100);
// Spreads out the listener's passes when the socket brings nothing (or after a receive
// wait that ended early), so a dead socket cannot turn into a busy loop.
constexpr auto emptyReceivePause = boost::chrono::milliseconds(50);
// Gives the new listener time to reach its first receive before START returns.
constexpr auto startSettle = boost::chrono::microseconds(250);
// Lets the listener see the stop request before STOP joins it.
constexpr auto stopGrace = boost::chrono::milliseconds(500);

// The listener ends: says so, closes the socket and hands the client back. Its line is a
// note when STOP asked for the end, a warning when the unit went silent (or the socket
// failed): then nothing is received until STOP and START.
void endListener(UDP::SyncClient& client, const corvid::base::Messages& messages) noexcept {
    if (stopRequested.load())
        messages.note(corvid::base::Stream::out, "timeout in lambda\n");
    else
        messages.warn(corvid::base::Stream::out, "timeout in lambda\n");
    try {
        client.close();
    } catch (const std::exception& e) {
        messages.warn(corvid::base::Stream::err, "MEX: listener could not close its socket: %s\n", e.what());
    }
    listenerEnded.store(true);
}

// Listener thread body. Never lets an exception out: a failed receive ends the listener as
// a time-out would, with the reason on standard error. No allocation, no print per datagram.
void runListener(UDP::SyncClient& client, const corvid::base::Messages& messages) noexcept {
    try {
        std::uint64_t emptySeen = client.emptyDatagramsDropped();
        while (!stopRequested.load()) {
            void* bytes = nullptr;
            const std::size_t length = client.recvFrom(bytes);
            // Empty datagrams the client dropped during that wait.
            const std::uint64_t empty = client.emptyDatagramsDropped() - emptySeen;
            emptySeen += empty;
            if (empty != 0) datagramsTooShort.store(datagramsTooShort.load(std::memory_order_relaxed) + empty,
                                                std::memory_order_relaxed);
            if (length > 0) {
                bool taken = false;
                {
                    boost::lock_guard<boost::mutex> lock(recordLock);
                    taken = takeImuDatagram(bytes, length, pack);
                    if (taken) done.store(true);
                }
                if (taken) {
                    isfirst = true;
                } else {
                    // Too short for a record: dropped and counted. A datagram that arrived
                    // never costs a pause, whatever its length.
                    datagramsTooShort.store(datagramsTooShort.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
                }
                continue;  // straight back to the socket; `timeout` waits for a quiet moment
            }
            boost::this_thread::sleep_for(emptyReceivePause);
            if (timeout.load() && isfirst) break;
            // Before the unit's first datagram a time-out only means it has not started yet.
            // After it, there is nothing to drop: a request that TIME raises between the test
            // above and this line must survive until the next quiet pass.
            if (!isfirst) timeout.store(false);
        }
    } catch (const std::exception& e) {
        messages.warn(corvid::base::Stream::err, "MEX: listener stopped after an error: %s\n", e.what());
    } catch (...) {
        messages.warn(corvid::base::Stream::err, "MEX: listener stopped after an unknown error\n");
    }
    endListener(client, messages);
}

// Back to the values at load. The host may keep the library mapped when it unloads the
// module (Octave's `clear` does), and the next module object then finds these variables as
// the last one left them: "a datagram has arrived since load" must mean this load. Only
// with no listener left.
void resetModuleState() noexcept {
    done.store(false);
    pack = imuData{};
    time_count = 0;
    timeout.store(false);
    isfirst = false;
    stopRequested.store(false);
    listenerEnded.store(false);
    datagramsTooShort.store(0);
}

}  // namespace

MexFunction::~MexFunction() {
    if (!owner.isThisProcess()) {
        // A forked child: the listener is the parent's thread; waiting for it would never end.
        (void)consumer_thread.release();
        return;
    }
    if (consumer_thread) {
        stopRequested.store(true);
        try {
            if (consumer_thread->joinable()) consumer_thread->join();
        } catch (...) {
            // join fails only if this thread is interrupted, which nothing here does
        }
        consumer_thread.reset();
    }
    resetModuleState();
}

std::uint64_t MexFunction::droppedLength() const { return datagramsTooShort.load(std::memory_order_relaxed); }

void MexFunction::run(mexutil::Outputs outputs, mexutil::Inputs inputs) {
    const mexutil::ErrorReporter errors(getEngine(), "navwatch");
    mexutil::guardedCommand(errors, owner, inputs, commandNames, "", [&](mexutil::CommandCode code) {
        switch (code) {
            case STOP: stop(); break;
            case START: start(); break;
            case TIME: time(outputs, inputs, errors); break;
            case QUIET: mexutil::quietCommand(errors, outputs, inputs, messages); break;
            default: break;  // unknown codes do nothing at all
        }
    });
}

void MexFunction::start() {
    // While a listener runs, the client is its own: refuse without touching the socket,
    // with the error a second open of it gives.
    if (consumer_thread && !listenerEnded.load())
        throw boost::system::system_error(boost::asio::error::already_open, "open");

    client.useMulticast();
    client.setAddr(addr, static_cast<std::int16_t>(static_cast<std::uint16_t>(port)));
    try {
        client.listen();
    } catch (...) {
        // listen can fail after it has opened the socket ("set_option", "bind"). No listener
        // owns the client now, so close it here: otherwise every later START would fail at
        // "open" until the module is unloaded.
        try {
            client.close();
        } catch (...) {
            // the error that matters is listen's
        }
        throw;
    }
    messages.note(corvid::base::Stream::out, "Port open now\n");

    done.store(false);
    time_count = 0;
    // A stale request from an earlier STOP or time-out would end this listener at its first
    // quiet second although nobody asked it to.
    timeout.store(false);

    // A listener that ended on its own has closed the socket and only returns: release it.
    if (consumer_thread && consumer_thread->joinable()) consumer_thread->join();
    stopRequested.store(false);
    listenerEnded.store(false);
    datagramsTooShort.store(0);
    auto listener = std::make_unique<boost::thread>(&runListener, std::ref(client), std::cref(messages));
    consumer_thread = std::move(listener);
    boost::this_thread::sleep_for(startSettle);
}

void MexFunction::stop() {
    messages.note(corvid::base::Stream::out, "Stop\n");
    messages.note(corvid::base::Stream::err, "MEX: trying to stop\n");
    if (!consumer_thread) {
        // Nothing to stop: the messages alone, no wait, no state change.
        messages.note(corvid::base::Stream::err, "slept\n");
        messages.note(corvid::base::Stream::err, "deleting thread\n");
        return;
    }
    // The request first: a listener that ends now knows STOP asked (its line is a note).
    stopRequested.store(true);
    timeout.store(true);
    boost::this_thread::sleep_for(stopGrace);
    messages.note(corvid::base::Stream::err, "slept\n");
    // Bounded: the listener sees the request within one receive wait (1 s) and one pause.
    if (consumer_thread->joinable()) consumer_thread->join();
    consumer_thread.reset();
    messages.note(corvid::base::Stream::err, "deleting thread\n");
}

void MexFunction::time(mexutil::Outputs outputs, mexutil::Inputs inputs, const mexutil::ErrorReporter& errors) {
    if (!consumer_thread) return mexutil::requestWhileStopped(errors, outputs, "TIME", "navwatch(1)");

    outputs[1] = inputs[1];
    if (inputs[1].getType() != matlab::data::ArrayType::STRUCT)
        errors.raise("wrongClass", "TIME needs the struct navwatch returned (or any struct of at least 11 fields, "
                                   "filled by position) as its second input, but " +
                                       mexutil::classWithArticle(inputs[1].getType()) + " array was given");
    matlab::data::StructArray record(inputs[1]);
    if (record.getNumberOfFields() < imuRecordFieldCount)
        errors.raise("tooFewFields", "TIME needs a struct with at least 11 fields (filled by position), but the one "
                                     "given has " + std::to_string(record.getNumberOfFields()));
    if (record.getNumberOfElements() == 0)
        errors.raise("emptyStruct", "TIME needs a struct with at least one element, but the one given is empty");

    imuData copy{};
    bool fresh = false;
    {
        boost::lock_guard<boost::mutex> lock(recordLock);
        if (done.load()) {
            copy = pack;
            done.store(false);
            fresh = true;
        }
    }

    if (fresh) {
        writeImuRecordFields(factory, record, copy);
        messages.noteBy(corvid::base::Stream::out, [&copy](std::FILE* out) { printImuRecordLine(out, copy); });
        outputs[1] = record;
        outputs[0] = factory.createScalar(0.0);
        time_count = 0;
        return;
    }

    outputs[0] = factory.createScalar(1.0);
    boost::this_thread::sleep_for(emptyTimePause);
    if (++time_count == timeoutCalls) {
        messages.note(corvid::base::Stream::out, "Timeout\n");
        timeout.store(true);
        outputs[0] = factory.createScalar(2.0);
        time_count = 0;
    }
}
