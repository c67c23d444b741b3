// DEBUG's counters (what happened to the datagrams since the last START, as one struct) and
// SKIP_TO_LIVE.
#include "base/BacklogAge.hpp"
#include "mexutil/ReceiveReport.hpp"
#include "pulsetap.hpp"

using namespace corvid::sdr::pulsetap;  // the build's own code, beside MexFunction

namespace st = corvid::sdr::pulsetap;

void MexFunction::skipToLive() {
    // The age at the request, not after the drop; the producer stamps with the same clock.
    const std::int64_t now = UDP::ReceiveCounters::steadyNanos();
    std::int64_t oldest = 0;
    std::size_t dropped = 0;
    // A halted producer queues nothing more: the drop takes all it holds, then a new one
    // collects on the same address.
    const bool restart = collectionHalted();
    const mexutil::HaltedCollection halt = restart ? haltedCollection() : mexutil::HaltedCollection{};
    if (queue && queue->oldestStamp(oldest)) dropped = queue->dropBacklog();
    st::counters.droppedSkipped += dropped;
    st::tally.datagramsTaken += dropped;  // they keep their places in the stream's numbering
    const double age = corvid::base::secondsBehind(dropped != 0, oldest, now);
    // As START does: a CIP without a new PRI request begins with the first datagram after
    // the skip, never with the rest of the one before it.
    st::packHoldsData = false;
    st::UDP_index = 0;
    if (restart) restartProducer();
    corvid::base::reportSkipToLive(messages, dropped, "datagrams", age,
                                   restart ? "; collection had halted because " + halt.reason +
                                                 ", and collects again on " + halt.address
                                           : std::string());
}

matlab::data::StructArray MexFunction::countersReport() {
    // While a producer exists (running or halted) the live figures; else the last STOP's.
    const mexutil::ReceiveFigures figures =
        st::consumer_thread ? mexutil::ReceiveFigures::of(st::counters, queue.get()) : stoppedFigures;
    return mexutil::receiveReport(factory, figures, {}, {{"recording", st::counters.recording.load() ? 1.0 : 0.0}});
}
