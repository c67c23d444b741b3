// Shared pieces of our tests: deadlines instead of fixed sleeps, free ports, and the
// skip for multicast tests outside a private network namespace.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "NetworkIsolation.hpp"

namespace matlab {
namespace data {
class Array;
}
}  // namespace matlab

namespace testsupport {

// Polls `condition` every millisecond until it holds or `limit` passes; true when it held.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit);

// A UDP port that nothing on 127.0.0.1 uses at the moment of the call.
std::uint16_t freeUdpPort();

// This process's descriptor of the UDP socket bound to `port`, found through the kernel
// (/proc/net/udp and /proc/self/fd) rather than through the object that owns it, so a test
// can reach a worker's socket without touching the worker's data; -1 when there is none.
int udpSocketDescriptor(std::uint16_t port);

// Makes every later receive on a worker's socket fail: puts /dev/null in place of the
// descriptor (which stays a valid, pollable descriptor, but no longer a socket), as a
// socket that went bad under a running worker. False when it could not.
bool replaceSocketWithNonSocket(int descriptor);

// A size field of /proc/self/status in KiB ("VmRSS", "VmSize"); 0 when it cannot be read.
std::size_t procStatusKiB(const char* field);

// Seconds since `start`, as a double.
double secondsSince(std::chrono::steady_clock::time_point start);

// Now as POSIX seconds (the realtime clock), as a module states a receive time.
double posixNow();

// The text of a char array a module returned (ASCII).
std::string charText(const matlab::data::Array& chars);

// `log` without START's warning that the kernel granted less receive buffer than asked for:
// a fact of the machine (its net.core.rmem_max), which a test of a module's lines leaves out.
std::string withoutReceiveBufferWarning(const std::string& log);

// Reads the numbers of a module's line: true when `text` is `pattern` with each "%n" standing
// for a number (digits and '.', at least one) and each "%*" for any text; the numbers, as
// text, go to `numbers` in order. A field ends at the first place where the pattern's next
// literal text follows. Plain text matching, no <regex>: its standard library code floods a
// sanitizer build's log with -Wmaybe-uninitialized.
bool readNumbers(const std::string& text, const std::string& pattern, std::vector<std::string>& numbers);

// The host's interrupt (Ctrl-C) as a test drives it: installs the host layer's interrupt
// query for its lifetime (one at a time), pending from raise() until clear(). Any thread.
class HostInterrupt {
public:
    HostInterrupt();
    ~HostInterrupt();
    HostInterrupt(const HostInterrupt&) = delete;
    HostInterrupt& operator=(const HostInterrupt&) = delete;
    void raise();
    void clear();
};

// The error a module call raises, as MATLAB shows it: "identifier: message"; "(no error)"
// when it returns. Errors other than the engine's (which no module call may let out) read
// "(not a MATLAB error) what()".
std::string raisedError(const std::function<void()>& call);

}  // namespace testsupport

// In a test body: skip unless multicast stays inside this machine.
#define REQUIRE_ISOLATED_NETWORK()                                         \
    do {                                                                   \
        if (!netcheck::insideIsolatedNetwork()) GTEST_SKIP() << netcheck::isolationSkipMessage(); \
    } while (0)
