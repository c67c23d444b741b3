// pulsetap, packet build: DEBUG's loss figures and the receive-buffer warning of START.
#include <chrono>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "base/BacklogAge.hpp"
#include "korv_mex/pulsetap.hpp"

namespace ps = corvid::sdr::pulsetap;

ps::LossFigures MexFunction::lossFigures() const {
    if (!packetCollector) return lastFigures;
    const corvid::sdr::CollectorCounters& c = packetCollector->counters;
    const auto relaxed = std::memory_order_relaxed;
    ps::LossFigures f;
    f.started = true;
    f.datagramsReceived = c.datagramsReceived.load(relaxed);
    f.datagramsAccepted = c.datagramsAccepted.load(relaxed);
    f.droppedLength = c.droppedLength.load(relaxed);
    f.droppedQueueFull = c.droppedQueueFull.load(relaxed);
    f.sequenceGaps = c.sequenceGaps.load(relaxed);
    f.packetsMissing = c.packetsMissing.load(relaxed);
    f.queueLevel = packetCollector->getQueueSize();
    f.queueHighWater = c.queueHighWater.load(relaxed);
    f.queueCapacity = packetCollector->getCapacity();
    f.droppedKernel = c.socketInode ? packetCollector->kernelDrops() : 0;
    f.lastDatagramNanos = c.lastDatagramNanos.load(relaxed);
    f.receiveBufferBytes = c.receiveBufferBytes;
    f.droppedSkipped = c.droppedSkipped;
    f.secondsBehind = secondsBehind();
    return f;
}

double MexFunction::secondsBehind() const {
    std::int64_t oldest = 0;
    const bool queued = packetCollector && packetCollector->oldestArrivalNanos(oldest);
    return corvid::base::secondsBehind(queued, oldest, corvid::sdr::CollectorCounters::steadyNanos());
}

matlab::data::StructArray MexFunction::lossReport() {
    const ps::LossFigures f = lossFigures();
    // Before any START every figure is 0 but this one, NaN: 0 would read as "a datagram just
    // arrived", and Inf is kept for "none came since START".
    double sinceLast = std::numeric_limits<double>::quiet_NaN();
    if (f.started) {
        sinceLast = std::numeric_limits<double>::infinity();
        if (f.lastDatagramNanos != 0)
            sinceLast = static_cast<double>(corvid::sdr::CollectorCounters::steadyNanos() - f.lastDatagramNanos) * 1e-9;
    }
    // The stream build's struct uses the same names for the figures both builds have.
    const std::pair<const char*, double> fields[] = {
        {"datagramsReceived", static_cast<double>(f.datagramsReceived)},
        {"datagramsAccepted", static_cast<double>(f.datagramsAccepted)},
        {"droppedLength", static_cast<double>(f.droppedLength)},
        {"droppedQueueFull", static_cast<double>(f.droppedQueueFull)},
        {"droppedKernel", static_cast<double>(f.droppedKernel)},
        {"droppedSkipped", static_cast<double>(f.droppedSkipped)},
        {"sequenceGaps", static_cast<double>(f.sequenceGaps)},
        {"packetsMissing", static_cast<double>(f.packetsMissing)},
        {"queueLevel", static_cast<double>(f.queueLevel)},
        {"queueHighWater", static_cast<double>(f.queueHighWater)},
        {"queueCapacity", static_cast<double>(f.queueCapacity)},
        {"receiveBufferBytes", static_cast<double>(f.receiveBufferBytes)},
        {"secondsSinceLastDatagram", sinceLast},
        {"secondsBehind", f.secondsBehind},
    };
    std::vector<std::string> names;
    for (const auto& field : fields) names.emplace_back(field.first);
    matlab::data::StructArray report = factory.createStructArray({1, 1}, names);
    for (const auto& field : fields) report[0][field.first] = factory.createScalar(field.second);
    return report;
}

void MexFunction::warnOnSmallReceiveBuffer() const {
    UDP::warnOnSmallReceiveBuffer("pulsetap", packetCollector->counters.receiveBufferBytes,
                                  UDP::SyncClient::kernelRecvBufferRequest);
}
