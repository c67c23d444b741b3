// DEBUG's struct, in both builds of pulsetap: what happened to the datagrams of the current
// (or last) acquisition, from the receive loop's counters (src/net/ReceiveCounters.hpp) and
// the queue's figures, with the fields a build has of its own in their places. Both builds
// give the figures they share the same names, in the same order.
//
// MATLAB's thread. Figures are read once into ReceiveFigures, which a build keeps when its
// worker and queue go (STOP), so that DEBUG still reports them until the next START.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "MatlabDataArray.hpp"
#include "base/BacklogAge.hpp"
#include "net/ReceiveCounters.hpp"

namespace mexutil {

struct ReceiveFigures {
    bool started = false;  // an acquisition was started since load
    std::uint64_t datagramsReceived = 0, datagramsAccepted = 0, droppedLength = 0, droppedQueueFull = 0;
    std::uint64_t droppedNoMemory = 0;  // found no queue block to go in
    std::uint64_t droppedSkipped = 0;  // dropped by SKIP_TO_LIVE
    std::int64_t droppedKernel = 0;
    // Lost on the way to the socket since START (-1: could not be read; 0 while no socket was
    // opened), src/net/ReceiveCounters.hpp: IP datagrams this namespace gave up reassembling,
    // of those the ones that timed out, and frames the carrying interface dropped
    // (interfaceName; "" for every interface).
    std::int64_t droppedReassembly = 0, reassemblyTimeouts = 0, droppedInterface = 0;
    char interfaceName[UDP::InterfaceNameBytes] = {};
    std::uint64_t queueLevel = 0, queueHighWater = 0, queueCapacity = 0;
    // Memory mapped and written ahead of the listener, not yet holding records; blocks the
    // listener had to map and fault in itself because none was ready (each costs it the
    // page faults of a whole block while datagrams wait at the socket).
    std::uint64_t queueReadyBytes = 0, queueUnreadyBlocks = 0;
    int receiveBufferBytes = 0;
    std::int64_t lastDatagramNanos = 0;  // steady clock; 0: none since START
    double secondsBehind = 0;            // age of the oldest queued record; 0: none queued
    // The worker collects: false before START, after STOP and once it halted by itself
    // (a build whose worker is gone sets it false).
    bool collecting = false;

    // The figures of a running (or just ended) acquisition. `queue` has size(),
    // highWater(), capacity() and oldestStamp(); null when the build has none now.
    template <typename Queue>
    static ReceiveFigures of(const UDP::ReceiveCounters& counters, Queue* queue) {
        ReceiveFigures f;
        f.started = true;
        f.datagramsReceived = counters.datagramsReceived.load(std::memory_order_relaxed);
        f.datagramsAccepted = counters.datagramsAccepted.load(std::memory_order_relaxed);
        f.droppedLength = counters.droppedLength.load(std::memory_order_relaxed);
        f.droppedQueueFull = counters.droppedQueueFull.load(std::memory_order_relaxed);
        f.droppedNoMemory = counters.droppedNoMemory.load(std::memory_order_relaxed);
        f.collecting = !counters.halt.halted();
        f.droppedSkipped = counters.droppedSkipped;
        f.droppedKernel = counters.socketInode ? counters.kernelDrops() : 0;
        if (counters.socketInode) {
            const UDP::ReceiveCounters::PathDrops path = counters.pathDrops();
            f.droppedReassembly = path.reassemblyFailed;
            f.reassemblyTimeouts = path.reassemblyTimedOut;
            f.droppedInterface = path.interfaceDrops;
            std::memcpy(f.interfaceName, counters.interfaceName, sizeof f.interfaceName);
        }
        f.receiveBufferBytes = counters.receiveBufferBytes;
        f.lastDatagramNanos = counters.lastDatagramNanos.load(std::memory_order_relaxed);
        if (queue) {
            f.queueLevel = queue->size();
            f.queueHighWater = queue->highWater();
            f.queueCapacity = queue->capacity();
            f.queueReadyBytes = queue->readyBytes();
            f.queueUnreadyBlocks = queue->blocks().fallbackBlocks();
            std::int64_t oldest = 0;
            const bool queued = queue->oldestStamp(oldest);
            f.secondsBehind = corvid::base::secondsBehind(queued, oldest, UDP::ReceiveCounters::steadyNanos());
        }
        return f;
    }

    // NaN before any START (0 would read as "a datagram just arrived"), Inf while none came
    // since START.
    double secondsSinceLastDatagram() const {
        if (!started) return std::numeric_limits<double>::quiet_NaN();
        if (lastDatagramNanos == 0) return std::numeric_limits<double>::infinity();
        return static_cast<double>(UDP::ReceiveCounters::steadyNanos() - lastDatagramNanos) * 1e-9;
    }
};

using ReportField = std::pair<const char*, double>;

// A figure that may be unknown (-1) as DEBUG gives it: NaN then, never a 0 that reads as
// "nothing lost".
inline double knownOrNaN(std::int64_t figure) {
    return figure < 0 ? std::numeric_limits<double>::quiet_NaN() : static_cast<double>(figure);
}

// The 1x1 struct: the shared figures, `afterSkipped` after droppedSkipped and `atEnd` last.
// Every datagram received is accepted or dropped for one reason: datagramsReceived is
// datagramsAccepted + droppedLength + droppedQueueFull + droppedNoMemory.
inline matlab::data::StructArray receiveReport(matlab::data::ArrayFactory& factory, const ReceiveFigures& f,
                                               std::initializer_list<ReportField> afterSkipped,
                                               std::initializer_list<ReportField> atEnd) {
    std::vector<ReportField> fields = {
        {"datagramsReceived", static_cast<double>(f.datagramsReceived)},
        {"datagramsAccepted", static_cast<double>(f.datagramsAccepted)},
        {"droppedLength", static_cast<double>(f.droppedLength)},
        {"droppedQueueFull", static_cast<double>(f.droppedQueueFull)},
        {"droppedNoMemory", static_cast<double>(f.droppedNoMemory)},
        {"droppedKernel", static_cast<double>(f.droppedKernel)},
        {"droppedReassembly", knownOrNaN(f.droppedReassembly)},
        {"reassemblyTimeouts", knownOrNaN(f.reassemblyTimeouts)},
        {"droppedInterface", knownOrNaN(f.droppedInterface)},
        {"droppedSkipped", static_cast<double>(f.droppedSkipped)},
    };
    fields.insert(fields.end(), afterSkipped.begin(), afterSkipped.end());
    const ReportField queueAndTime[] = {
        {"queueLevel", static_cast<double>(f.queueLevel)},
        {"queueHighWater", static_cast<double>(f.queueHighWater)},
        {"queueCapacity", static_cast<double>(f.queueCapacity)},
        {"queueReadyBytes", static_cast<double>(f.queueReadyBytes)},
        {"queueUnreadyBlocks", static_cast<double>(f.queueUnreadyBlocks)},
        {"receiveBufferBytes", static_cast<double>(f.receiveBufferBytes)},
        {"secondsSinceLastDatagram", f.secondsSinceLastDatagram()},
        {"secondsBehind", f.secondsBehind},
        {"collecting", f.collecting ? 1.0 : 0.0},
    };
    fields.insert(fields.end(), std::begin(queueAndTime), std::end(queueAndTime));
    fields.insert(fields.end(), atEnd.begin(), atEnd.end());
    std::vector<std::string> names;
    for (const ReportField& field : fields) names.emplace_back(field.first);
    matlab::data::StructArray report = factory.createStructArray({1, 1}, names);
    for (const ReportField& field : fields) report[0][field.first] = factory.createScalar(field.second);
    return report;
}

// STOP's line on where datagrams were lost since START, or "" when nothing was: dropped at
// the socket, not reassembled, dropped by the interface, dropped here for want of queue
// memory (only when some were: they leave gaps in the numbering too); with `missing` (the packet build's
// packetsMissing, -1 where a build has no sequence numbers) also what is left for the way
// beyond this host. `unit` names what the module receives ("packets", "datagrams").
inline std::string lossCausesLine(const ReceiveFigures& f, std::int64_t missing, const char* unit) {
    const auto known = [](std::int64_t figure) { return figure < 0 ? 0 : figure; };
    const std::int64_t socket = known(f.droppedKernel), reassembly = known(f.droppedReassembly),
                       interface = known(f.droppedInterface);
    const std::int64_t noMemory = static_cast<std::int64_t>(f.droppedNoMemory);
    if (socket + reassembly + interface + noMemory + known(missing) == 0) return std::string();
    const auto figure = [](std::int64_t value) {
        return value < 0 ? std::string("an unknown number of") : std::to_string(value);
    };
    std::string line = "[pulsetap] lost since START";
    if (missing >= 0) line += ": " + std::to_string(missing) + " " + unit + " missing by sequence number";
    line += (missing >= 0 ? "; " : ": ") + std::to_string(socket) + " " + unit +
            " dropped at the socket (receive buffer full), " + figure(f.droppedReassembly) +
            " IP datagrams not reassembled in this network namespace (" + figure(f.reassemblyTimeouts) +
            " of them timed out), " + figure(f.droppedInterface) + " frames dropped by " +
            (f.interfaceName[0] ? std::string("interface ") + f.interfaceName : std::string("the interfaces"));
    if (noMemory != 0) line += ", " + std::to_string(noMemory) + " " + unit + " dropped for want of queue memory";
    if (missing >= 0) {
        const std::int64_t rest = missing - socket - reassembly - noMemory;
        line += "; the rest, " + std::to_string(rest > 0 ? rest : 0) + ", lost on the way";
    }
    return line + " (see docs/deployment.md)\n";
}

}  // namespace mexutil
