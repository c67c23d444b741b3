// DEBUG's counters: what happened to the datagrams since the last START, as one struct.
#include <boost/chrono.hpp>
#include <limits>
#include <string>
#include <utility>
#include <vector>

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

double secondsSinceLastDatagram(const StreamCounters& counters) {
    // NaN, not 0, before any START: 0 would read as "a datagram just arrived".
    if (!counters.started) return std::numeric_limits<double>::quiet_NaN();
    const std::int64_t last = counters.lastDatagramNanos.load(boost::memory_order_relaxed);
    if (last == 0) return std::numeric_limits<double>::infinity();
    const std::int64_t now = boost::chrono::duration_cast<boost::chrono::nanoseconds>(
                                 boost::chrono::steady_clock::now().time_since_epoch())
                                 .count();
    return static_cast<double>(now - last) * 1e-9;
}

}  // namespace

matlab::data::StructArray MexFunction::countersReport() {
    const StreamCounters& c = st::counters;
    const auto relaxed = boost::memory_order_relaxed;
    const std::pair<const char*, double> fields[] = {
        {"datagramsReceived", static_cast<double>(c.datagramsReceived.load(relaxed))},
        {"datagramsAccepted", static_cast<double>(c.datagramsAccepted.load(relaxed))},
        {"droppedLength", static_cast<double>(c.droppedLength.load(relaxed))},
        {"droppedQueueFull", static_cast<double>(c.droppedQueueFull.load(relaxed))},
        {"droppedKernel", c.started ? static_cast<double>(kernelDrops(c)) : 0.0},
        {"queueLevel", static_cast<double>(queuedDatagrams.load())},
        {"queueHighWater", static_cast<double>(c.queueHighWater.load(relaxed))},
        {"queueCapacity", static_cast<double>(c.queueCapacity)},
        {"receiveBufferBytes", static_cast<double>(c.receiveBufferBytes)},
        {"secondsSinceLastDatagram", secondsSinceLastDatagram(c)},
        {"recording", c.recording.load() ? 1.0 : 0.0},
    };
    std::vector<std::string> names;
    for (const auto& field : fields) names.emplace_back(field.first);
    matlab::data::StructArray report = factory.createStructArray({1, 1}, names);
    for (const auto& field : fields) report[0][field.first] = factory.createScalar(field.second);
    return report;
}
