// Why a pulsetap worker stopped collecting by itself: its queue was full, or its receive
// failed. The worker keeps the reason as it halts; MATLAB's thread reads it to say why a
// request gets nothing more (pulsetap:halted), why DEBUG's `collecting` is 0, and what
// SKIP_TO_LIVE started again.
//
// Design: the worker writes the details and then the reason (release), once per run, and
// never touches them again; any thread may test halted() (acquire) and, once it holds, read
// the details. The control thread clears it only while no worker runs.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

namespace UDP {

class CollectionHalt {
public:
    // Worker, as it stops: the queue held all `records` it may hold.
    void queueFull(std::size_t records) {
        records_ = records;
        reason_.store(Reason::queueFull, std::memory_order_release);
    }
    // Worker, as it stops: its receive failed (`why`: the error's text; null when unknown).
    // Never throws: a text that cannot be copied is left out.
    void receiveFailed(const char* why) noexcept {
        try {
            if (why) why_ = why;
        } catch (...) {
            why_.clear();
        }
        reason_.store(Reason::receiveFailed, std::memory_order_release);
    }

    // Control thread, with no worker.
    void clear() {
        reason_.store(Reason::none, std::memory_order_relaxed);
        records_ = 0;
        why_.clear();
    }

    // Any thread.
    bool halted() const { return reason_.load(std::memory_order_acquire) != Reason::none; }

    // Once halted(): why, to follow "collection halted because ", with the unit of a record
    // ("packets", "datagrams"), e.g. "the queue was full at 33 packets (PULSETAP_MAX_BACKLOG_MB
    // sets that bound)" or "its receive failed: receive_from: Bad file descriptor".
    std::string reason(const char* records) const {
        if (reason_.load(std::memory_order_acquire) == Reason::queueFull)
            return "the queue was full at " + std::to_string(records_) + " " + records +
                   " (PULSETAP_MAX_BACKLOG_MB sets that bound)";
        return "its receive failed: " + (why_.empty() ? std::string("unknown error") : why_);
    }

private:
    enum class Reason { none, queueFull, receiveFailed };
    std::atomic<Reason> reason_{Reason::none};
    std::size_t records_ = 0;
    std::string why_;
};

}  // namespace UDP
