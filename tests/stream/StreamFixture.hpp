// Drives the stream build of pulsetap as MATLAB does, with real datagrams over loopback on a
// port of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "UdpSender.hpp"
#include "TestSupport.hpp"
#include "matlabhost/testing/ModuleHarness.hpp"
#include "pulsetap.hpp"

namespace streamtest {

namespace md = matlab::data;
using namespace corvid::sdr::pulsetap;  // the build's command codes and state, as the tests name them

constexpr std::size_t Uas_Pri = 6672, Uas_Cip = 1067520, Wx_Pri = 16996, Wx_Cip = 2039520;

// The module's own queue in the normal tree. Sanitized trees take a smaller one: making
// and releasing the full queue under ThreadSanitizer takes tens of seconds per case, and no
// case but the queue-full ones (which choose their own size) comes near either capacity.
#if defined(SANITIZER_BUILD)
constexpr std::size_t Fixture_Queue_Capacity = 16 * 4096;
#else
constexpr std::size_t Fixture_Queue_Capacity = Queue_Capacity;
#endif

// A non-zero value that tells where in the stream a sample came from.
inline std::uint16_t positionValue(std::int64_t g) { return static_cast<std::uint16_t>(1 + g % 65535); }

struct Result {
    double status = -1;
    std::vector<double> samples;  // output 1 as doubles (empty when unset)
    bool outputsSet = false;
};

class StreamFixture : public ::testing::Test {
protected:
    explicit StreamFixture(std::size_t queueCapacity = Fixture_Queue_Capacity);
    void SetUp() override;
    void TearDown() override;

    // Runs one command with `nargout` outputs.
    std::vector<md::Array> command(double code, std::vector<md::Array> extra = {}, std::size_t nargout = 0);
    // The same with input 0 as given: a name as char or string, say.
    std::vector<md::Array> command(md::Array name, std::vector<md::Array> extra = {}, std::size_t nargout = 0);
    void start() { command(START); }
    void stop() { command(STOP); }

    // Sends datagrams and waits until the producer has queued them (nobody consumes meanwhile).
    void sendDatagrams(const std::vector<std::uint16_t>& samples);
    // The stream sample g for g in [first, first + count): positionValue, with zeros where
    // `isZero` says.
    static std::vector<std::uint16_t> positionStream(std::int64_t datagrams,
                                                     const std::function<bool(std::int64_t)>& isZero);

    // A request with a fresh input array of `elements` of the mode's class, filled with `fill`.
    Result request(double code, std::size_t elements, double fill = -7);

    // pulsetap(8)'s counters: field names in order, and their values.
    struct Counters {
        std::vector<std::string> names;
        std::vector<double> values;
        double operator[](const std::string& name) const;
    };
    Counters counters();

    std::size_t queued() const { return module->queue ? module->queue->size() : 0; }
    bool waitQueued(std::size_t count);

    std::size_t queueCapacity_;
    std::unique_ptr<MexFunction> module;
    std::uint16_t port = 0;
    std::unique_ptr<netcheck::UdpSender> sender;
    md::ArrayFactory factory;
};

// Lines of `text` that are exactly "<number> " (the zero counts of the UAS search).
std::vector<int> zeroCountLines(const std::string& text);

}  // namespace streamtest

namespace streamtest {
// A stream word as MATLAB receives it (signed 16 bits), as a double.
inline double asSample(std::uint16_t word) { return static_cast<double>(static_cast<std::int16_t>(word)); }
}  // namespace streamtest
