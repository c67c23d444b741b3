// What streamsim and streamreplay share: a send pace, the stop flag set by SIGINT/SIGTERM,
// and the closing summary line.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdint>
#include <string>

namespace streamsim {

// True once SIGINT or SIGTERM arrived (after installStopSignals).
bool stopRequested();
void installStopSignals();

// Spaces sends at `rate` per second (0: as fast as possible) from the moment it is made.
class Pacer {
public:
    explicit Pacer(double rate) : rate_(rate), start_(std::chrono::steady_clock::now()) {}
    // Sleeps until datagram number `sent` is due.
    void waitFor(std::uint64_t sent) const;
    double elapsedSeconds() const;

private:
    double rate_;
    std::chrono::steady_clock::time_point start_;
};

// "<program>: sent N datagrams in S s (R datagrams/s, M Mbit/s)".
std::string summary(const std::string& program, std::uint64_t datagrams, std::uint64_t bytes, double seconds);

}  // namespace streamsim
