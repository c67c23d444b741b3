// UDP::Worker<Client>: one worker thread's whole life, for all three modules (the packet
// build's listener, the stream build's producer, navwatch's listener): the client's set-up,
// listen or close, the counters' fresh start, the thread, the stop flag and the join,
// written once. A module holds one and keeps only its own lines, pauses and sink.
//
// Design: the control thread (the MATLAB thread, or a test) makes every call. The flag and
// the thread handle live where each module publishes them (the packet collector's `done`
// and `consumer_thread`, the stream build's module-wide `done` and `consumer_thread`,
// navwatch's `stopRequested` and `consumer_thread`): the worker binds to them and is the
// only code that creates, joins and deletes the thread. The client belongs to the control
// thread until start creates the thread, then to the thread until it has ended (its body,
// the receive loop, closes the socket as its last act); listen joins a thread that has
// ended before it touches the client again. A stop is bounded: the receive loop reads the
// flag at the top of every pass, so it sees a raised flag within one receive wait and one
// quiet pause. The thread's body must not throw; the worker catches anything that does all
// the same, so that nothing escapes the thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "net/ReceiveCounters.hpp"
#include "net/syncudp.hpp"

namespace UDP {

// Counters: ReceiveCounters or a module's set built on it (its own reset runs at START).
template <typename Client, typename Counters = ReceiveCounters>
class Worker {
public:
    // STOP's pause between raising the flag and the join, in all three modules: the thread
    // sees the flag within it and prints its last lines before STOP goes on.
    static constexpr std::chrono::milliseconds stopPause{500};

    // `stop` and `thread` are the module's published flag and handle (see Design).
    Worker(Client& client, Counters& counters, std::atomic<bool>& stop, std::unique_ptr<std::thread>& thread)
        : client_(client), counters_(counters), stop_(stop), thread_(thread) {}

    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // A thread still running is stopped and joined at once (no pause).
    ~Worker() { end(); }

    // Control thread, with no thread running (none, one that has ended, or one asked to
    // stop): joins what is left of it, then the client listens on addr:port, joining a
    // multicast group (by its address class) on `card` (0: the routing table's choice).
    // A socket the failing listen opened is closed again, so the next START can work; the
    // client's error goes on.
    void listen(const std::string& addr, std::uint32_t port, unsigned card) {
        join();
        client_.useMulticast(isMulticastGroup(addr));
        client_.joinOn(card);
        client_.setAddr(addr, static_cast<std::int16_t>(static_cast<std::uint16_t>(port & 0xFFFFu)));
        listenOrClose();
    }

    // Control thread, after a thread that halted by itself: joins it and listens again with
    // the same address, port and card; the counters go on (reopened). Throws as listen.
    void listenAgain() {
        join();
        listenOrClose();
        counters_.reopened(client_.descriptor());
    }

    // Control thread, after listen and before start: the counters begin afresh for this
    // socket, with the kernel's and the path's drop figures as they are now.
    void countAfresh() {
        counters_.reset();
        counters_.opened(client_.descriptor(), client_.joinedInterface());
    }

    // START's pause once the thread runs, so that it has reached its first receive before
    // MATLAB goes on (a module may ask for longer).
    static constexpr std::chrono::microseconds startSettle{250};

    // Control thread, the client listening: clears the flag, starts the thread on `body`
    // (a noexcept callable) and pauses `settle`. When no thread can be started the flag is
    // raised, the socket closed and std::system_error goes on (no pause); the handle keeps
    // what it held.
    template <typename Body>
    void start(Body body, std::chrono::microseconds settle = startSettle) {
        join();
        stop_ = false;
        ended_ = false;
        try {
            std::unique_ptr<std::thread> started(new std::thread([this, body]() mutable noexcept {
                try {
                    body();
                } catch (...) {
                    // a body is noexcept by contract; a thread must never end the process
                }
                ended_ = true;
            }));
            thread_ = std::move(started);
        } catch (...) {
            stop_ = true;
            closeQuietly();
            throw;
        }
        std::this_thread::sleep_for(settle);
    }

    // Control thread: raises the flag.
    void requestStop() { stop_ = true; }

    // Control thread: raises the flag and gives the thread `pause` to see it.
    void askToStop(std::chrono::milliseconds pause = stopPause) {
        requestStop();
        std::this_thread::sleep_for(pause);
    }

    // Control thread: waits for the thread's end (bounded once the flag is raised or the
    // thread has ended by itself); a handle joined already, or none, is left as it is.
    void join() {
        if (thread_ && thread_->joinable()) thread_->join();
    }

    // Control thread: joins and deletes the thread object; the handle is null after.
    void release() {
        join();
        thread_.reset();
    }

    // Control thread (unload): a running thread is stopped and joined at once. Never throws.
    void end() noexcept {
        if (!thread_) return;
        stop_ = true;
        try {
            join();
        } catch (...) {
            // join fails only for a thread that would join itself; this is the control thread
        }
    }

    // A forked child's unload: the thread is the parent's, and joining it would never end;
    // the handle is let go without its destructor.
    void abandon() noexcept { (void)thread_.release(); }

    // A thread has been started (running, or ended and not yet released).
    bool started() const { return thread_ != nullptr; }
    // The thread's body has returned (it closed the socket first); false before start.
    bool ended() const { return ended_.load(); }

    // Control thread, with no thread: a socket that is not to be used is closed.
    void closeQuietly() noexcept {
        try {
            client_.close();
        } catch (...) {
        }
    }

private:
    void listenOrClose() {
        try {
            client_.listen();
        } catch (...) {
            closeQuietly();  // no thread exists: this one may
            throw;
        }
    }

    Client& client_;
    Counters& counters_;
    std::atomic<bool>& stop_;
    std::unique_ptr<std::thread>& thread_;
    std::atomic<bool> ended_{false};
};

}  // namespace UDP
