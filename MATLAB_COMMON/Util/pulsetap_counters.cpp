// DEBUG's counters: what happened to the datagrams since the last START, as one struct.
#include <boost/chrono.hpp>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "base/BacklogAge.hpp"
#include "net/KernelDrops.hpp"
#include "pulsetap.hpp"

namespace st = pulsetapstate;

namespace {

// The kernel's drop count for the socket: live while the socket is open, else the count the
// producer kept when it closed it.
std::int64_t kernelDrops(const StreamCounters& counters) {
    std::int64_t drops = counters.kernelDropsAtClose.load();
    if (drops >= 0) return drops;
    drops = UDP::kernelDropsForInode(counters.socketInode);
    if (drops >= 0) return drops;
    // Closed between the two reads: the producer stored its count before it closed.
    drops = counters.kernelDropsAtClose.load();
    return drops >= 0 ? drops : 0;
}

std::int64_t steadyNanos() {
    return boost::chrono::duration_cast<boost::chrono::nanoseconds>(
               boost::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double secondsSinceLastDatagram(const StreamCounters& counters) {
    // NaN, not 0, before any START: 0 would read as "a datagram just arrived".
    if (!counters.started) return std::numeric_limits<double>::quiet_NaN();
    const std::int64_t last = counters.lastDatagramNanos.load(boost::memory_order_relaxed);
    if (last == 0) return std::numeric_limits<double>::infinity();
    return static_cast<double>(steadyNanos() - last) * 1e-9;
}

}  // namespace

double MexFunction::secondsBehind() {
    // The producer stamps with the same clock (pulsetap_acquisition.cpp).
    std::int64_t oldest = 0;
    const bool queued = queue && queuedDatagrams.load() > 0 && queue->oldestStamp(oldest);
    return corvid::base::secondsBehind(queued, oldest, steadyNanos());
}

void MexFunction::skipToLive() {
    // Only datagrams already counted are dropped: each of them is in the queue, and the
    // producer's count never goes below the true one.
    const std::size_t backlog = queue ? queuedDatagrams.load() : 0;
    const std::int64_t now = steadyNanos();  // the age at the request, not after the drop
    std::int64_t oldest = 0;
    std::size_t dropped = 0;
    if (backlog != 0 && queue->oldestStamp(oldest)) {
        dropped = queue->dropOldest(backlog);
        queuedDatagrams.fetch_sub(dropped);
    }
    st::counters.droppedSkipped += dropped;
    const double age = corvid::base::secondsBehind(dropped != 0, oldest, now);
    // As START does: a CIP without a new PRI request begins with the first datagram after
    // the skip, never with the rest of the one before it.
    st::packHoldsData = false;
    st::UDP_index = 0;
    corvid::base::reportSkipToLive(messages, dropped, "datagrams", age);
}

matlab::data::StructArray MexFunction::countersReport() {
    const StreamCounters& c = st::counters;
    const auto relaxed = boost::memory_order_relaxed;
    const std::pair<const char*, double> fields[] = {
        {"datagramsReceived", static_cast<double>(c.datagramsReceived.load(relaxed))},
        {"datagramsAccepted", static_cast<double>(c.datagramsAccepted.load(relaxed))},
        {"droppedLength", static_cast<double>(c.droppedLength.load(relaxed))},
        {"droppedQueueFull", static_cast<double>(c.droppedQueueFull.load(relaxed))},
        {"droppedKernel", c.started ? static_cast<double>(kernelDrops(c)) : 0.0},
        {"droppedSkipped", static_cast<double>(c.droppedSkipped)},
        {"queueLevel", static_cast<double>(queuedDatagrams.load())},
        {"queueHighWater", static_cast<double>(c.queueHighWater.load(relaxed))},
        {"queueCapacity", static_cast<double>(c.queueCapacity)},
        {"receiveBufferBytes", static_cast<double>(c.receiveBufferBytes)},
        {"secondsSinceLastDatagram", secondsSinceLastDatagram(c)},
        {"secondsBehind", secondsBehind()},
        {"recording", c.recording.load() ? 1.0 : 0.0},
    };
    std::vector<std::string> names;
    for (const auto& field : fields) names.emplace_back(field.first);
    matlab::data::StructArray report = factory.createStructArray({1, 1}, names);
    for (const auto& field : fields) report[0][field.first] = factory.createScalar(field.second);
    return report;
}
