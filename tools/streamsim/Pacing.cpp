/*
 * Paces a send loop against the steady clock and lets a signal end it early. The signal handler
 * only sets a flag, which the wait polls between sleeps. A wait therefore ends either because the
 * datagram is due or because a stop was requested, and the caller has to ask stopRequested() again
 * to tell which.
 */
#include "Pacing.hpp"

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <thread>

namespace streamsim {

namespace {
volatile std::sig_atomic_t stopFlag = 0;
extern "C" void onStopSignal(int) { stopFlag = 1; }
}  // namespace

bool stopRequested() { return stopFlag != 0; }

void installStopSignals() {
    // The empty braces zero sa_flags, so SA_RESTART is off and a blocking system call can end
    // early with EINTR.
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void Pacer::waitFor(std::uint64_t sent) const {
    if (rate_ <= 0) return;
    // Due times count from start_, not from the previous send, so one late send does not delay the
    // rest: at rate 1000, sent = 250 is due 0.25 s after start_.
    const auto due = start_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                  std::chrono::duration<double>(static_cast<double>(sent) / rate_));
    // Short sleeps, so that a stop signal is seen soon even at low rates.
    while (!stopRequested() && std::chrono::steady_clock::now() < due)
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            due - std::chrono::steady_clock::now(), std::chrono::milliseconds(50)));
}

double Pacer::elapsedSeconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

std::string summary(const std::string& program, std::uint64_t datagrams, std::uint64_t bytes, double seconds) {
    // A zero duration reports zero rates instead of dividing by zero.
    const double perSecond = seconds > 0 ? static_cast<double>(datagrams) / seconds : 0;
    const double mbit = seconds > 0 ? static_cast<double>(bytes) * 8 / seconds / 1e6 : 0;
    char line[200];
    std::snprintf(line, sizeof line, "%s: sent %llu datagrams in %.2f s (%.0f datagrams/s, %.1f Mbit/s)",
                  program.c_str(), static_cast<unsigned long long>(datagrams), seconds, perSecond, mbit);
    return line;
}

}  // namespace streamsim
