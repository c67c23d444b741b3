// What happened to the datagrams a worker received since its START: loss is data a caller
// can read (pulsetap(8) returns it), not only a line of text. One set per worker, kept by
// the receive loop (src/net/ReceiveLoop.hpp) in all three modules.
//
// Design: the control thread resets the set and records the socket (opened) after listen
// and before the worker exists; from then on the worker is the only writer of the atomics:
// each update is a relaxed load and store (one writer needs no read-modify-write, and
// nothing is locked or allocated). Any thread may read them; a figure read while the worker
// runs may lag it by one batch. droppedSkipped and the kernel drops of earlier sockets
// belong to the control thread alone. A worker started again on the same queue after a
// halt (SKIP_TO_LIVE, reopened) goes on counting in the same set, so every figure still
// covers the whole acquisition since START.
//
// Beside the socket's own drops, the losses on the way to it (src/net/KernelDrops.hpp): the
// namespace's IP reassembly failures and the receive drops of the interface that carries
// the datagrams (src/net/CarryingInterface.hpp), each as the difference from a snapshot the
// control thread takes at START (opened). The worker keeps their last figures just before
// it closes the socket, as it does the socket's drops; `pathKept` (release by the worker,
// acquire by readers) publishes them.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>

#include <net/if.h>

#include "net/CarryingInterface.hpp"
#include "net/CollectionHalt.hpp"
#include "net/KernelDrops.hpp"
#include "net/ReceiveBuffer.hpp"

namespace UDP {

struct ReceiveCounters {
    // Worker writes, anyone reads.
    std::atomic<std::uint64_t> datagramsReceived{0};  // taken from the socket, empty ones too
    std::atomic<std::uint64_t> datagramsAccepted{0};  // of those, kept (queued)
    std::atomic<std::uint64_t> droppedLength{0};      // of the wrong length for a record, empty ones too
    std::atomic<std::uint64_t> droppedQueueFull{0};   // good ones that found the queue full (the worker then ends)
    std::atomic<std::uint64_t> droppedNoMemory{0};    // good ones that found no block to go in (the worker goes on)
    std::atomic<std::uint64_t> lastWrongLength{0};    // bytes of the last one dropped for its length
    // Steady-clock time of the last batch received, in ns since the clock's epoch; 0: none.
    std::atomic<std::int64_t> lastDatagramNanos{0};
    // The kernel's drop count for the socket, read by the worker just before it closes the
    // socket (its /proc/net/udp line goes with it); -1 while the socket is open.
    std::atomic<std::int64_t> kernelDropsAtClose{-1};
    // Why the worker stopped collecting by itself; not halted while it collects.
    CollectionHalt halt;

    // Control thread, at START (opened), read by anyone after.
    std::uint64_t socketInode = 0;  // names the socket in /proc/net/udp; 0 when unknown
    int receiveBufferBytes = 0;     // what the kernel reports granted (twice the clamped request)

    // Control thread only: records SKIP_TO_LIVE dropped from the queue; the kernel's drops
    // on the sockets of this acquisition that are closed for good (before a restart).
    std::uint64_t droppedSkipped = 0;
    std::int64_t kernelDropsEarlier = 0;

    // The running totals behind the losses on the way; -1: could not be read.
    struct PathTotals {
        ReassemblyCounts reassembly;
        std::int64_t interfaceDrops = -1;
    };
    // Control thread, at START (opened), read by anyone after: the interface that carries
    // the datagrams ("" with interfaceKnown: every interface) and the totals then.
    char interfaceName[InterfaceNameBytes] = {};
    bool interfaceKnown = false;
    PathTotals pathAtStart;
    // Worker, just before the close (then pathKept); read by anyone after pathKept.
    PathTotals pathAtClose;
    std::atomic<bool> pathKept{false};

    // Control thread, with no worker.
    void reset() {
        datagramsReceived.store(0);
        datagramsAccepted.store(0);
        droppedLength.store(0);
        droppedQueueFull.store(0);
        droppedNoMemory.store(0);
        lastWrongLength.store(0);
        lastDatagramNanos.store(0);
        kernelDropsAtClose.store(-1);
        socketInode = 0;
        receiveBufferBytes = 0;
        droppedSkipped = 0;
        kernelDropsEarlier = 0;
        halt.clear();
        interfaceName[0] = '\0';
        interfaceKnown = false;
        pathAtStart = PathTotals{};
        pathAtClose = PathTotals{};
        pathKept.store(false);
    }

    // Control thread, after listen and before the worker: the socket these figures are of.
    // `joinedOn`: the index of the interface the group was joined on, when the caller named
    // one (SyncClient::joinedInterface); 0: the socket's address says which
    // (src/net/CarryingInterface.hpp).
    void opened(int descriptor, unsigned joinedOn = 0) {
        socketInode = ::UDP::socketInode(descriptor);
        receiveBufferBytes = grantedReceiveBuffer(descriptor);
        if (joinedOn != 0)
            interfaceKnown = ::if_indextoname(joinedOn, interfaceName) != nullptr;
        else
            interfaceKnown = carryingInterface(descriptor, interfaceName);
        if (!interfaceKnown) interfaceName[0] = '\0';
        pathAtStart = pathTotalsNow();
    }

    // Control thread, with the halted worker joined and before the next one starts on a
    // socket opened again with the same settings (the same card): the counts go on, the
    // losses on the way still from START's snapshot, the halt is over.
    void reopened(int descriptor) {
        const std::int64_t closedDrops = kernelDropsAtClose.load();
        kernelDropsEarlier += closedDrops > 0 ? closedDrops : 0;
        kernelDropsAtClose.store(-1);
        pathKept.store(false);
        halt.clear();
        socketInode = ::UDP::socketInode(descriptor);
        receiveBufferBytes = grantedReceiveBuffer(descriptor);
    }

    // The losses on the way since START: each -1 when a total could not be read at START or
    // now. Any thread: live while the socket is open, else as the worker kept them.
    struct PathDrops {
        std::int64_t reassemblyFailed = -1, reassemblyTimedOut = -1, interfaceDrops = -1;
    };
    PathDrops pathDrops() const {
        const PathTotals now = pathKept.load(std::memory_order_acquire) ? pathAtClose : pathTotalsNow();
        PathDrops d;
        d.reassemblyFailed = since(pathAtStart.reassembly.failed, now.reassembly.failed);
        d.reassemblyTimedOut = since(pathAtStart.reassembly.timedOut, now.reassembly.timedOut);
        d.interfaceDrops = since(pathAtStart.interfaceDrops, now.interfaceDrops);
        return d;
    }

    // Control thread. The kernel's drop count of the acquisition's sockets: the current
    // one's live while it is open, else the figure the worker read just before it closed it
    // (0 when neither is known), and those of the sockets before it.
    std::int64_t kernelDrops() const { return kernelDropsEarlier + currentKernelDrops(); }

    std::int64_t currentKernelDrops() const {
        std::int64_t drops = kernelDropsAtClose.load();
        if (drops >= 0) return drops;
        drops = kernelDropsForInode(socketInode);
        if (drops >= 0) return drops;
        drops = kernelDropsAtClose.load();  // closed between the two reads
        return drops >= 0 ? drops : 0;
    }

    // Worker, last act before the close: the socket's drops and the losses on the way.
    void keepKernelDrops() {
        const std::int64_t drops = kernelDropsForInode(socketInode);
        kernelDropsAtClose.store(drops < 0 ? 0 : drops);
        if (socketInode == 0) return;  // no START recorded a socket: nothing to compare with
        pathAtClose = pathTotalsNow();
        pathKept.store(true, std::memory_order_release);
    }

    // Worker only: the single-writer increment.
    static void bump(std::atomic<std::uint64_t>& counter, std::uint64_t by = 1) {
        counter.store(counter.load(std::memory_order_relaxed) + by, std::memory_order_relaxed);
    }

    PathTotals pathTotalsNow() const {
        PathTotals t;
        t.reassembly = reassemblyCounts();
        if (interfaceKnown) t.interfaceDrops = interfaceReceiveDrops(interfaceName);
        return t;
    }

    // A total's growth from `start` to `now`; -1 when either is unknown. A total that went
    // down (its interface went away and came back) counts from 0 again.
    static std::int64_t since(std::int64_t start, std::int64_t now) {
        if (start < 0 || now < 0) return -1;
        return now >= start ? now - start : now;
    }

    static std::int64_t steadyNanos() {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
};

}  // namespace UDP
