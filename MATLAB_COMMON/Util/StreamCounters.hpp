// What happened to the datagrams of the current (or last) acquisition: loss is data a caller
// can read with pulsetap(8), not a line of text. The receive loop's counter set
// (src/net/ReceiveCounters.hpp: what was received, accepted and dropped, and why), with the
// one figure that is the stream build's own.
//
// Design: as for the receive loop's counters: START resets the set on the MATLAB thread
// after listen and before the producer exists. Nothing here allocates or prints.
#pragma once

#include <atomic>

#include "net/ReceiveCounters.hpp"

namespace corvid {
namespace sdr {
namespace pulsetap {

struct StreamCounters : UDP::ReceiveCounters {
    // True while this start records into a data file: set at START once the file is open,
    // cleared by the producer when a write fails and by STOP when it closes the file.
    std::atomic<bool> recording{false};

    // MATLAB thread, while no producer exists.
    void reset() {
        UDP::ReceiveCounters::reset();
        recording.store(false);
    }
};

}  // namespace pulsetap
}  // namespace sdr
}  // namespace corvid
