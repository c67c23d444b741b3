#include "navwatch.hpp"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "ImuDatagram.hpp"
#include "ImuRecordOutput.hpp"
#include "imumeta.hpp"
#include "mexutil/Arguments.hpp"
#include "mexutil/InterfaceCommand.hpp"
#include "mexutil/QuietCommand.hpp"
#include "mexutil/ErrorReporter.hpp"
#include "mexutil/GuardedCall.hpp"
#include "net/ReceiveCounters.hpp"
#include "net/ReceiveLoop.hpp"

namespace nw = corvid::sdr::navwatch;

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
// - stopRequested: the listener's stop flag, raised by STOP and by the destructor, cleared
//   by START (all through the module's worker, src/net/Worker.hpp, which alone creates,
//   joins and deletes consumer_thread). Unlike `timeout` the listener looks at it on every
//   pass, so STOP ends it in bounded time whatever the traffic, and a TIME time-out still
//   acts only at an empty receive. The worker also knows when the listener has ended (it
//   closed the socket first): until then the client belongs to the listener.
// - isfirst: the listener only (and the destructor, once the listener is joined).
//   Successive listeners never overlap (each is joined before the next starts), so the
//   join orders one listener's write before the next one's read.
// - counters: what the listener received since the last START; reset by START before the
//   listener exists, then written by the listener alone, read by anyone (droppedLength).
// All atomics use sequentially consistent loads and stores (the counters excepted: see
// src/net/ReceiveCounters.hpp).
std::unique_ptr<std::thread> consumer_thread;
std::atomic<bool> done{false};
imuData pack{};
std::mutex recordLock;
std::int32_t time_count = 0;
std::atomic<bool> timeout{false};
bool isfirst = false;
std::atomic<bool> stopRequested{false};
UDP::ReceiveCounters counters;

// 5000 calls without a new record declare a time-out: with TIME's own 100 us pause that is
// at least half a second of silence plus the caller's own time between calls.
constexpr std::int32_t timeoutCalls = 5000;
// Keeps a caller that polls TIME in a tight loop from spinning a core.
constexpr auto emptyTimePause = std::chrono::microseconds(100);
// Spreads out the listener's passes when a receive wait brought nothing (or ended early),
// so a dead socket cannot turn into a busy loop.
constexpr auto emptyReceivePause = std::chrono::milliseconds(50);

// What is navwatch's own in the listener's receive loop (src/net/ReceiveLoop.hpp): datagrams
// land in a small array of record-sized slots (a longer one is cut to its first 56 bytes,
// all a record is), the newest record of each batch becomes `pack`, and the time-out and
// the listener's lines. Short datagrams are only counted (by the loop): no line, no pause.
// Listener thread only; allocates nothing.
class ListenerSink {
public:
    static constexpr std::size_t slotBytes = sizeof(imuData);

    explicit ListenerSink(const corvid::base::Messages& messages) : messages_(messages) {}

    // Always the whole array: the listener never runs out of room.
    UDP::ReceiveRoom room(std::size_t wanted) {
        return UDP::ReceiveRoom{slots_, wanted < UDP::ReceiveBatch ? wanted : std::size_t{UDP::ReceiveBatch}};
    }
    static bool goodLength(std::size_t length) { return nw::carriesImuRecord(length); }
    void accepted(unsigned char* slot, std::size_t) { newest_ = slot; }

    // Only the newest of the batch matters: it replaces the record as each datagram's did.
    void publish(std::size_t, std::int64_t) {
        {
            std::lock_guard<std::mutex> lock(recordLock);
            if (nw::takeImuDatagram(newest_, slotBytes, pack)) done.store(true);
        }
        isfirst = true;
    }
    void wrongLength(std::size_t, bool, std::uint64_t) {}
    // Never asked (room never runs out); goes on receiving.
    bool full(const unsigned char*, std::size_t) { return true; }
    void noMemory(const unsigned char*, std::size_t) {}

    // A receive wait brought nothing: pause, then act on a time-out request. False ends
    // the listener.
    bool quiet() {
        std::this_thread::sleep_for(emptyReceivePause);
        if (timeout.load() && isfirst) return false;
        // Before the unit's first datagram a time-out only means it has not started yet.
        // After it, there is nothing to drop: a request that TIME raises between the test
        // above and this line must survive until the next quiet pass.
        if (!isfirst) timeout.store(false);
        return true;
    }

    // A failed receive ends the listener as a time-out would, with the reason on standard
    // error.
    void failed(const char* why) {
        if (why)
            messages_.warn(corvid::base::Stream::err, "MEX: listener stopped after an error: %s\n", why);
        else
            messages_.warn(corvid::base::Stream::err, "MEX: listener stopped after an unknown error\n");
    }

    // The listener ends: a note when STOP asked for the end, a warning when the unit went
    // silent (or the socket failed): then nothing is received until STOP and START.
    void leaving() {
        if (stopRequested.load())
            messages_.note(corvid::base::Stream::out, "timeout in lambda\n");
        else
            messages_.warn(corvid::base::Stream::out, "timeout in lambda\n");
    }

    // The socket is closed (or its close failed): the client is handed back once the
    // thread ends (the worker sees that).
    void closed(const char* why) {
        if (why) messages_.warn(corvid::base::Stream::err, "MEX: listener could not close its socket: %s\n", why);
    }

private:
    const corvid::base::Messages& messages_;
    alignas(imuData) unsigned char slots_[UDP::ReceiveBatch * slotBytes];
    const unsigned char* newest_ = nullptr;
};

// Listener thread body: the receive loop with navwatch's sink, until STOP (stopRequested)
// or a time-out ends it; it closes the socket as its last act. Never lets an exception out.
void runListener(UDP::SyncClient& client, const corvid::base::Messages& messages) noexcept {
    ListenerSink sink(messages);
    UDP::receiveUntilStopped(client, sink, counters, stopRequested);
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
    counters.reset();
}

}  // namespace

MexFunction::MexFunction() : worker(client, counters, stopRequested, consumer_thread) {}

MexFunction::~MexFunction() {
    if (!owner.isThisProcess()) {
        // A forked child: the listener is the parent's thread; waiting for it would never end.
        worker.abandon();
        return;
    }
    worker.end();
    worker.release();
    resetModuleState();
}

std::uint64_t MexFunction::droppedLength() const { return counters.droppedLength.load(std::memory_order_relaxed); }

void MexFunction::run(mexutil::Outputs outputs, mexutil::Inputs inputs) {
    const mexutil::ErrorReporter errors(getEngine(), "navwatch");
    mexutil::guardedCommand(errors, owner, inputs, nw::commandNames, "", [&](mexutil::CommandCode code) {
        switch (code) {
            case nw::STOP: stop(); break;
            case nw::START: start(errors); break;
            case nw::TIME: time(outputs, inputs, errors); break;
            case nw::QUIET: mexutil::quietCommand(errors, outputs, inputs, messages); break;
            case nw::SET_INTERFACE: mexutil::setInterfaceCommand(errors, inputs, interfaceSetting); break;
            default: break;  // unknown codes do nothing at all
        }
    });
}

void MexFunction::start(const mexutil::ErrorReporter& errors) {
    // The card first: a START that cannot join where it was told changes nothing.
    const bool multicast = UDP::isMulticastGroup(addr);
    const UDP::NetworkInterface card = mexutil::interfaceForStart(errors, interfaceSetting, addr, multicast);
    // START while a listener runs restarts, as in both builds of pulsetap: the running one is
    // stopped (as STOP would, with its lines) before the client is touched, since until then
    // the client is the listener's. A TIME time-out may have asked it to end without it
    // having ended yet: it is stopped all the same.
    if (worker.started() && !worker.ended()) stop();

    // A listener that ended on its own has closed the socket and only returns: the worker
    // joins it before it sets up the client. listen can fail after it has opened the
    // socket ("set_option", "bind"); the worker then closes it, or every later START would
    // fail at "open" until the module is unloaded.
    worker.listen(addr, static_cast<std::uint32_t>(port), card.index);
    messages.note(corvid::base::Stream::out, "Port open now\n");
    if (multicast)
        mexutil::joinedLine(messages, corvid::base::Stream::err, "MEX: ", addr, card);

    done.store(false);
    time_count = 0;
    // A stale request from an earlier STOP or time-out would end this listener at its first
    // quiet second although nobody asked it to.
    timeout.store(false);

    worker.countAfresh();
    worker.start([this]() noexcept { runListener(client, messages); });
}

void MexFunction::stop() {
    messages.note(corvid::base::Stream::out, "Stop\n");
    messages.note(corvid::base::Stream::err, "MEX: trying to stop\n");
    if (!worker.started()) {
        // Nothing to stop: the messages alone, no wait, no state change.
        messages.note(corvid::base::Stream::err, "slept\n");
        messages.note(corvid::base::Stream::err, "deleting thread\n");
        return;
    }
    // The request first, then `timeout`: a listener that ends now knows STOP asked (its
    // line is a note).
    worker.requestStop();
    timeout.store(true);
    worker.askToStop();
    messages.note(corvid::base::Stream::err, "slept\n");
    // Bounded: the listener sees the request within one receive wait (1 s) and one pause.
    worker.release();
    messages.note(corvid::base::Stream::err, "deleting thread\n");
}

void MexFunction::time(mexutil::Outputs outputs, mexutil::Inputs inputs, const mexutil::ErrorReporter& errors) {
    if (!worker.started()) return mexutil::requestWhileStopped(errors, outputs, "TIME", "navwatch(1)");

    mexutil::CallNeeds("TIME")
        .structure(nw::imuRecordFieldCount,
                   "the struct navwatch returned (or any struct of at least 11 fields, filled by position)")
        .outputs(2)
        .check(errors, inputs, outputs);
    outputs[1] = inputs[1];
    matlab::data::StructArray record(inputs[1]);

    imuData copy{};
    bool fresh = false;
    {
        std::lock_guard<std::mutex> lock(recordLock);
        if (done.load()) {
            copy = pack;
            done.store(false);
            fresh = true;
        }
    }

    if (fresh) {
        nw::writeImuRecordFields(factory, record, copy);
        messages.noteBy(corvid::base::Stream::out, [&copy](std::FILE* out) { nw::printImuRecordLine(out, copy); });
        outputs[1] = record;
        outputs[0] = factory.createScalar(0.0);
        time_count = 0;
        return;
    }

    outputs[0] = factory.createScalar(1.0);
    std::this_thread::sleep_for(emptyTimePause);
    if (++time_count == timeoutCalls) {
        messages.note(corvid::base::Stream::out, "Timeout\n");
        timeout.store(true);
        outputs[0] = factory.createScalar(2.0);
        time_count = 0;
    }
}
