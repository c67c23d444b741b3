// The worker object every module holds, on a real client bound to 127.0.0.1: a failed
// listen or a thread that cannot be started leaves no socket open, a stop is seen and
// joined, a thread that ended by itself is joined before the client is set up again, and
// the counters start afresh at START but go on across a restart.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "net/ReceiveCounters.hpp"
#include "net/Worker.hpp"
#include "net/syncudp.hpp"

namespace {

using Client = UDP::BasicSyncClient<UDP::PacketBuildProfile>;
using Worker = UDP::Worker<Client>;

struct Module {
    Client client;
    UDP::ReceiveCounters counters;
    std::atomic<bool> done{false};
    std::unique_ptr<std::thread> consumer_thread;
    Worker worker{client, counters, done, consumer_thread};
};

// A body as the receive loop behaves: runs until the flag, then closes the socket.
struct UntilStopped {
    Module& m;
    std::atomic<bool>& ran;
    void operator()() noexcept {
        ran = true;
        while (!m.done.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        m.client.close();
    }
};

// Its copy into the thread fails, as the thread's creation would for want of resources.
struct CannotStart {
    CannotStart() = default;
    CannotStart(const CannotStart&) { throw std::runtime_error("no thread"); }
    void operator()() noexcept {}
};

TEST(Worker, AFailedListenOrStartLeavesNoSocketOpenAndTheNextStartWorks) {
    Module m;
    // 192.0.2.1 (a documentation address) is no address of this host: the bind fails after
    // the socket was opened.
    EXPECT_THROW(m.worker.listen("192.0.2.1", 0, 0), std::exception);
    EXPECT_EQ(m.client.descriptor(), -1);

    m.worker.listen("127.0.0.1", 0, 0);
    ASSERT_NE(m.client.descriptor(), -1);
    EXPECT_THROW(m.worker.start(CannotStart{}), std::runtime_error);
    EXPECT_EQ(m.client.descriptor(), -1) << "no thread owns the socket: it is closed";
    EXPECT_TRUE(m.done.load()) << "the stop flag says nothing runs";
    EXPECT_FALSE(m.worker.started());

    m.worker.listen("127.0.0.1", 0, 0);  // not "open: Already open"
    std::atomic<bool> ran{false};
    m.worker.start(UntilStopped{m, ran});
    EXPECT_FALSE(m.done.load());
    m.worker.askToStop(std::chrono::milliseconds(0));
    m.worker.release();
    EXPECT_TRUE(ran.load());
    EXPECT_TRUE(m.worker.ended());
    EXPECT_EQ(m.consumer_thread, nullptr);
}

TEST(Worker, AThreadThatEndedIsJoinedBeforeTheClientIsSetUpAgain) {
    Module m;
    m.worker.listen("127.0.0.1", 0, 0);
    m.worker.countAfresh();
    std::atomic<bool> ran{false};
    // Ends by itself at once, as a halted receive loop does.
    m.worker.start([&m, &ran]() noexcept {
        ran = true;
        m.counters.datagramsReceived.store(7);
        m.client.close();
    });
    while (!m.worker.ended()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(m.worker.started()) << "the ended thread's handle stays until it is released";

    m.worker.listenAgain();  // joins it first, then the same address again
    EXPECT_EQ(m.counters.datagramsReceived.load(), 7u) << "a restart goes on counting";
    m.worker.start(UntilStopped{m, ran});
    m.worker.askToStop(std::chrono::milliseconds(0));
    m.worker.join();

    m.worker.listen("127.0.0.1", 0, 0);
    m.worker.countAfresh();
    EXPECT_EQ(m.counters.datagramsReceived.load(), 0u) << "START counts afresh";
    m.worker.start(UntilStopped{m, ran});
    // The module goes while its thread runs: the worker stops and joins it (the test ends).
}

}  // namespace
