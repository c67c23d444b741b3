// The IMU simulator: its wire image, and the executable's records, pauses and summary,
// received over unicast loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ImuRecords.hpp"
#include "TestSupport.hpp"
#include "net/syncudp.hpp"

namespace {

using Client = UDP::BasicSyncClient<UDP::NavwatchProfile>;
using Clock = std::chrono::steady_clock;

// Reads a value at a byte offset by copying, since the wire bytes carry no alignment promise for
// T. The bytes are taken in the machine's own order, so the expected values assume a little-endian
// host.
template <typename T>
T at(const imusim::WireRecord& wire, std::size_t offset) {
    T value;
    std::memcpy(&value, wire.data() + offset, sizeof value);
    return value;
}

TEST(ImuRecords, WireImagePutsEveryFieldAtItsOffsetAndFillsThePadding) {
    const imuData r = imusim::edgeRecord(0);
    const imusim::WireRecord wire = imusim::toWire(r);
    EXPECT_EQ(wire[0], 255);
    EXPECT_EQ(wire[1], 255);
    for (std::size_t i = 2; i < 8; ++i) EXPECT_EQ(wire[i], 0xA5) << "padding byte " << i;
    // Little-endian 2^63: seven zero bytes, then 0x80.
    EXPECT_EQ(wire[15], 0x80);
    EXPECT_EQ(at<std::uint64_t>(wire, 8), 1ull << 63);
    EXPECT_EQ(at<std::uint64_t>(wire, 16), UINT64_MAX);
    EXPECT_EQ(at<std::uint64_t>(wire, 24), 0u);
    const std::uint32_t bits[] = {0x7FC00000u, 0x7F800000u, 0xFF800000u, 0x7FC12345u, 0x80000000u, 0x00000001u};
    // Floats are compared as raw bits at offsets 32, 36 and so on to 52. Compared as floats, a NaN
    // would not equal itself, and negative zero would pass for positive zero.
    for (std::size_t k = 0; k < 6; ++k) EXPECT_EQ(at<std::uint32_t>(wire, 32 + 4 * k), bits[k]) << "float " << k;
}

TEST(ImuRecords, RampValuesFollowTheirIndex) {
    const imuData r = imusim::rampRecord(1001);
    EXPECT_EQ(r.hasFix, 1);
    EXPECT_EQ(r.isStable, 0);
    EXPECT_EQ(r.startticks, 1001u);
    EXPECT_EQ(r.gpstime, 1400000100100u);
    EXPECT_EQ(r.systimenanos, 1700000010010000000u);
    EXPECT_EQ(r.ypr0, 250.25f);
    // 1/1024 is a power of two, so this sum is exact in a float and can be compared with plain
    // equality.
    EXPECT_EQ(r.lle0, 59.5f + 1.0f / 1024.0f);
    EXPECT_EQ(r.lle2, 100.5f);
}

// A status of -1 is what remains when the process could not be started.
struct SimulatorRun {
    std::string output;
    int status = -1;
};

// Blocks until the simulator exits. Its standard error is merged into the output, so messages on
// either stream can be checked, and the pipe is read to its end before pclose collects the status.
SimulatorRun runSimulator(const std::string& arguments) {
    const std::string commandLine = std::string(IMUSIM_PATH) + " " + arguments + " 2>&1";
    FILE* pipe = ::popen(commandLine.c_str(), "r");
    if (!pipe) return {};
    SimulatorRun run;
    char chunk[512];
    while (std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) run.output.append(chunk, n);
    run.status = ::pclose(pipe);
    return run;
}

struct Received {
    std::vector<imusim::WireRecord> records;
    std::vector<double> arrival;  // seconds since the first record
};

// Receives up to `count` datagrams on 127.0.0.1:port while the simulator runs.
Received receive(Client& client, std::size_t count, std::chrono::milliseconds limit) {
    Received got;
    const auto deadline = Clock::now() + limit;
    Clock::time_point first;
    while (got.records.size() < count && Clock::now() < deadline) {
        void* bytes = nullptr;
        const std::size_t n = client.recvFrom(bytes);
        // Zero means no datagram this time; going round again rechecks the deadline, so lost
        // records end in a short result and not an endless wait.
        if (n == 0) continue;
        EXPECT_EQ(n, sizeof(imuData));
        imusim::WireRecord wire{};
        std::memcpy(wire.data(), bytes, wire.size());
        // The clock starts at the first record, so process start-up time does not count in the
        // arrival times.
        if (got.records.empty()) first = Clock::now();
        got.records.push_back(wire);
        got.arrival.push_back(std::chrono::duration<double>(Clock::now() - first).count());
    }
    return got;
}

struct SimulatorCase {
    const char* name;
    std::string arguments;
    std::size_t count;
    bool edge;
    double pauseBefore3;  // least gap before record 3 (0: none)
};

// GoogleTest finds this by argument type when it prints a parameter, so it must stay in the same
// namespace as SimulatorCase.
void PrintTo(const SimulatorCase& c, std::ostream* out) { *out << c.name << " (" << c.arguments << ")"; }

class ImusimRun : public ::testing::TestWithParam<SimulatorCase> {};

TEST_P(ImusimRun, SendsTheKnownRecordsAndASummary) {
    const SimulatorCase& c = GetParam();
    const std::uint16_t port = testsupport::freeUdpPort();
    auto client = std::make_unique<Client>();
    // The cast keeps the port's 16 bits but not its sign: 50000 is passed as -15536.
    client->setAddr("127.0.0.1", static_cast<std::int16_t>(port));
    // Listening must begin before the simulator starts, because UDP does not resend datagrams that
    // arrive with no socket bound.
    client->listen();

    SimulatorRun run;
    // The simulator gets its own thread because runSimulator blocks until exit while this thread
    // receives. run belongs to that thread until the join.
    std::thread simulator([&] {
        run = runSimulator("--addr 127.0.0.1 --port " + std::to_string(port) + " --count " + std::to_string(c.count) +
                           " " + c.arguments);
    });
    const Received got = receive(*client, c.count, std::chrono::milliseconds(5000));
    // The join comes before any ASSERT: returning early with the thread still joinable would
    // terminate the program.
    simulator.join();

    EXPECT_EQ(run.status, 0) << run.output;
    // One line: "imusim: sent N records in T s (R records/s)".
    unsigned long long sent = 0;
    double seconds = -1, rate = -1;
    int parsed = 0;
    // %n stores how many characters were consumed and is not counted in the result, hence 3. What
    // follows that position must be a single newline, which rules out extra output.
    ASSERT_EQ(std::sscanf(run.output.c_str(), "imusim: sent %llu records in %lf s (%lf records/s)%n", &sent, &seconds,
                          &rate, &parsed),
              3)
        << run.output;
    EXPECT_EQ(run.output.substr(static_cast<std::size_t>(parsed)), "\n") << run.output;
    EXPECT_EQ(sent, c.count);
    EXPECT_GE(seconds, 0);
    // This must be fatal, since the loop and the pause check below index records by position.
    ASSERT_EQ(got.records.size(), c.count);
    for (std::size_t i = 0; i < c.count; ++i)
        EXPECT_EQ(got.records[i], imusim::toWire(c.edge ? imusim::edgeRecord(i) : imusim::rampRecord(i))) << i;
    if (c.pauseBefore3 > 0) {
        // Records count from 0, so a pause after three falls between indexes 2 and 3. The
        // simulator is asked for 300 ms; accepting 250 ms leaves room for timing jitter at the
        // receiver.
        EXPECT_GE(got.arrival[3] - got.arrival[2], c.pauseBefore3);
    }
}

INSTANTIATE_TEST_SUITE_P(Simulator, ImusimRun,
                         ::testing::Values(SimulatorCase{"Ramp", "--rate 0", 50, false, 0},
                                           SimulatorCase{"EdgeValues", "--rate 200 --edge-values", 6, true, 0},
                                           SimulatorCase{"Pauses", "--rate 0 --pause-after 3 --pause-ms 300", 5,
                                                         false, 0.25}),
                         [](const ::testing::TestParamInfo<SimulatorCase>& info) { return info.param.name; });

TEST(Imusim, RejectsUnknownOptionsAndBadNumbers) {
    // The cases cover an unknown option, text for a number, a negative count, a port above 65535
    // and an option with its value left out.
    for (const char* arguments : {"--bogus", "--rate fast", "--count -3", "--port 70000", "--count"}) {
        const SimulatorRun run = runSimulator(arguments);
        EXPECT_NE(run.status, 0) << arguments;
        // rfind with position 0 can match only at the start, so this is a prefix test.
        EXPECT_EQ(run.output.rfind("imusim: ", 0), 0u) << arguments << ": " << run.output;
    }
}

}  // namespace
