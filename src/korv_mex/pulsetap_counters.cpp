// pulsetap, packet build: DEBUG's loss figures and the receive-buffer warning of START.
#include "base/BacklogAge.hpp"
#include "korv_mex/pulsetap.hpp"
#include "mexutil/ReceiveReport.hpp"

namespace ps = corvid::sdr::pulsetap;

// Gathers the packet build's loss figures for DEBUG and STOP, the age of the queue's oldest
// packet, and START's receive-buffer warning. While a collector exists its counters are read live,
// with relaxed loads because its listener may still be counting. Without one the copy in
// lastFigures answers, so STOP has to take that copy before it resets the collector.
ps::PacketFigures MexFunction::lossFigures() const {
    if (!packetCollector) return lastFigures;
    ps::PacketFigures f;
    f.receive = mexutil::ReceiveFigures::of(packetCollector->counters, packetCollector->queue.get());
    f.sequenceGaps = packetCollector->sequence.sequenceGaps.load(std::memory_order_relaxed);
    f.packetsMissing = packetCollector->sequence.packetsMissing.load(std::memory_order_relaxed);
    return f;
}

double MexFunction::secondsBehind() const {
    std::int64_t oldest = 0;
    // With packets null, as after STOP, the queue is not touched and oldest stays 0; queued tells
    // the helper that this 0 is no stamp.
    const bool queued = packets && packets->oldestStamp(oldest);
    return corvid::base::secondsBehind(queued, oldest, UDP::ReceiveCounters::steadyNanos());
}

matlab::data::StructArray MexFunction::lossReport() {
    const ps::PacketFigures f = lossFigures();
    return mexutil::receiveReport(factory, f.receive,
                                  {{"sequenceGaps", static_cast<double>(f.sequenceGaps)},
                                   {"packetsMissing", static_cast<double>(f.packetsMissing)}},
                                  {});
}

// Needs an existing collector; startAcquisition calls it once start() has returned.
void MexFunction::warnOnSmallReceiveBuffer() const {
    UDP::warnOnSmallReceiveBuffer("pulsetap", packetCollector->counters.receiveBufferBytes,
                                  UDP::SyncClient::kernelRecvBufferRequest);
}
