/*
 * Drives a module instance as MATLAB would, feeds it generated radar packets over UDP and checks
 * what comes out. Each test gets a fresh module on its own loopback port; the fixture's commands
 * all pass through one call function, while sendPackets feeds the port and returns the sequence
 * numbers that samplesMatch can check against. A start has to come before packets are sent, and
 * waitForQueue bridges the gap until the listener thread has queued them. A listener registered
 * during static initialization repeats test failures on the original standard error.
 */
#include "PacketTestSupport.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "UdpSender.hpp"

namespace packettest {

namespace {
// Many cases capture the module's output around their checks, and a capture takes fds 1
// and 2, where GoogleTest reports failures. This echoes every failure to the standard
// error the process started with, so no failure is ever swallowed by a capture.
class FailureEcho : public ::testing::EmptyTestEventListener {
public:
    FailureEcho() : fd_(::dup(2)) {}
    void OnTestPartResult(const ::testing::TestPartResult& result) override {
        // A failed dup leaves fd_ at -1, and the echo is then silently skipped.
        if (!result.failed() || fd_ < 0) return;
        const std::string text = std::string(result.file_name() ? result.file_name() : "?") + ":" +
                                 std::to_string(result.line_number()) + ": Failure\n" + result.message() + "\n";
        (void)!::write(fd_, text.data(), text.size());
    }

private:
    int fd_;
};

// The initializer runs before main, so descriptor 2 is duplicated before a test can redirect it.
// GoogleTest's listener list takes ownership of the appended object.
const bool failureEchoInstalled = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new FailureEcho);
    return true;
}();
}  // namespace

std::vector<std::uint32_t> sendPackets(std::uint16_t port, const radarsim::Schedule& schedule, std::size_t count,
                                       const std::string& address) {
    // 20,000 packets/s: well inside what one listener takes on loopback.
    constexpr double packetsPerSecond = 20000;
    netcheck::UdpSender sender(address, port);
    radarsim::PacketGenerator generator(schedule);
    std::vector<std::uint32_t> sent;
    const auto begin = std::chrono::steady_clock::now();
    // Wrong-length datagrams don't count towards count, so the loop runs on past the last packet
    // until none is pending.
    while (sent.size() < count || generator.wrongLengthPending()) {
        const radarsim::Datagram d = generator.next();
        if (d.isPacket) {
            // Deadlines are absolute: packet 100 is due 5 ms after begin. A late send therefore
            // doesn't delay the later ones; they go out without sleeping until the schedule is met
            // again.
            std::this_thread::sleep_until(begin + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                      std::chrono::duration<double>(sent.size() / packetsPerSecond)));
            // Recorded before the send, so a packet whose send fails is still in the returned
            // list.
            sent.push_back(d.sequenceNumber);
        }
        EXPECT_TRUE(sender.send(d.bytes, d.length));
    }
    return sent;
}

LinesByThread linesByThread(const std::string& err) {
    // Every line the listener prints starts with one of these.
    static const char* const listenerStarts[] = {
        "(packetcollector) consumer_thread starting", "(packetcollector) listener exiting?",
        "(packetcollector) ooops",                    "(packetcollector) Error -- queue full.",
        "(packetcollector) receive failed",           "(packetcollector) close failed"};
    LinesByThread lines;
    const std::string text = testsupport::withoutReceiveBufferWarning(err);
    for (std::size_t from = 0; from < text.size();) {
        std::size_t end = text.find('\n', from);
        // The newline stays with its line, and a last line without one runs to the end of the
        // text: "a\nb" splits at 0 to 2 and 2 to 3.
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string line = text.substr(from, end - from);
        bool listener = false;
        // rfind with position 0 tests only the line's start. Whatever matches no prefix counts as
        // MATLAB's, so a new listener message needs an entry in the list above.
        for (const char* start : listenerStarts) listener = listener || line.rfind(start, 0) == 0;
        (listener ? lines.listener : lines.matlab) += line;
        from = end;
    }
    return lines;
}

// The caller must supply sequence.size() times PacketLenInt16s samples; an empty sequence matches
// trivially.
bool samplesMatch(const std::int16_t* samples, const std::vector<std::uint32_t>& sequence) {
    for (std::size_t p = 0; p < sequence.size(); ++p)
        for (std::size_t i = 0; i < corvid::sdr::PacketLenInt16s; ++i) {
            const std::int16_t expected = radarsim::expectedSample(sequence[p], i);
            const std::int16_t got = samples[p * corvid::sdr::PacketLenInt16s + i];
            if (got != expected) {
                ADD_FAILURE() << "sample " << i << " of packet " << p << " (number " << sequence[p] << ") is " << got
                              << ", expected " << expected;
                return false;
            }
        }
    return true;
}

std::vector<std::uint32_t> consecutive(std::uint32_t first, std::size_t count) {
    std::vector<std::uint32_t> numbers(count);
    // The cast reduces modulo 2^32: first 4294967295 with count 3 gives 4294967295, 0, 1.
    for (std::size_t i = 0; i < count; ++i) numbers[i] = static_cast<std::uint32_t>(first + i);
    return numbers;
}

// Reads the first element unchecked, so the array must not be empty.
double scalar(const md::Array& array) { return *md::TypedArray<double>(array).begin(); }
float singleScalar(const md::Array& array) { return *md::TypedArray<float>(array).begin(); }

void PulsetapTest::SetUp() {
    module = std::make_unique<MexFunction>();
    port = testsupport::freeUdpPort();
    module->port = port;
    module->addr = "127.0.0.1";
}

void PulsetapTest::TearDown() {
    // Declared before the reset so that it also swallows what the module prints while being
    // destroyed.
    matlabhost::testing::OutputCapture quiet;
    module.reset();
}

std::vector<md::Array> PulsetapTest::call(std::int32_t code, std::size_t nargout, std::vector<md::Array> extra) {
    return call(factory.createScalar<double>(code), nargout, std::move(extra));
}

std::vector<md::Array> PulsetapTest::call(md::Array command, std::size_t nargout, std::vector<md::Array> extra) {
    std::vector<md::Array> inputs{std::move(command)};
    for (auto& a : extra) inputs.push_back(std::move(a));
    return matlabhost::testing::call(*module, nargout, std::move(inputs));
}

double PulsetapTest::figure(const std::string& name) {
    matlabhost::testing::OutputCapture quiet;
    md::StructArray report(call(corvid::sdr::pulsetap::DEBUG, 1)[0]);
    return scalar(report[0][name]);
}

void PulsetapTest::start() {
    matlabhost::testing::OutputCapture quiet;
    call(corvid::sdr::pulsetap::START);
}

void PulsetapTest::stop() {
    matlabhost::testing::OutputCapture quiet;
    call(corvid::sdr::pulsetap::STOP);
}

std::size_t PulsetapTest::queued() const {
    // Without a collector the queue counts as empty, so waiting before a start times out instead
    // of dereferencing null.
    return module->packetCollector ? module->packetCollector->getQueueSize() : 0;
}

void PulsetapTest::waitForQueue(std::size_t n) {
    // A fatal assertion returns only from this function; the calling test goes on unless it checks
    // for the failure itself.
    ASSERT_TRUE(testsupport::waitUntil([&] { return queued() >= n; }, std::chrono::seconds(10)))
        << "only " << queued() << " of " << n << " packets arrived";
}

md::TypedArray<std::int16_t> PulsetapTest::int16Array(std::size_t rows, std::size_t cols, std::int16_t fill) {
    md::TypedArray<std::int16_t> a = factory.createArray<std::int16_t>({rows, cols});
    // A fill value unlike the expected data lets a test tell elements the module left untouched
    // from those it wrote.
    for (auto& v : a) v = fill;
    return a;
}

md::TypedArray<double> PulsetapTest::doubleArray(std::size_t elements, double fill) {
    md::TypedArray<double> a = factory.createArray<double>({elements, 1});
    for (auto& v : a) v = fill;
    return a;
}

}  // namespace packettest
