// Test fixture for the packet build: a module driven like MATLAB drives it, listening on
// 127.0.0.1 and a port of its own, fed by the radar simulator's generator.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "RadarPacketGenerator.hpp"
#include "TestSupport.hpp"
#include "korv_mex/pulsetap.hpp"
#include "matlabhost/testing/ModuleHarness.hpp"

namespace packettest {

namespace md = matlab::data;

// Sends `count` packets of `schedule` and the wrong-length datagrams among and after them to address:port,
// paced so that the receiver's socket buffer never overflows. Returns the sequence numbers
// of the packets in the order sent.
std::vector<std::uint32_t> sendPackets(std::uint16_t port, const radarsim::Schedule& schedule, std::size_t count,
                                       const std::string& address = "127.0.0.1");

// True when `samples` holds, packet after packet, the samples of the packets numbered
// `sequence`; on a mismatch it adds a test failure naming the first bad sample.
bool samplesMatch(const std::int16_t* samples, const std::vector<std::uint32_t>& sequence);

// Sequence numbers first, first+1, ... (wrapping like the radar's counter).
std::vector<std::uint32_t> consecutive(std::uint32_t first, std::size_t count);

// Standard error of a collector split by the thread that wrote each line: the listener's
// lines and the MATLAB thread's interleave as the two threads run, so only the lines of
// one thread have an order to check. The receive-buffer warning is left out of both.
struct LinesByThread {
    std::string matlab;    // the MATLAB thread's, in order
    std::string listener;  // the listener's, in order
};
LinesByThread linesByThread(const std::string& err);

double scalar(const md::Array& array);
float singleScalar(const md::Array& array);

class PulsetapTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // One MATLAB call: pulsetap(code, extra...) with nargout outputs.
    std::vector<md::Array> call(std::int32_t code, std::size_t nargout = 1, std::vector<md::Array> extra = {});
    // The same with input 0 as given: a name as char or string, say.
    std::vector<md::Array> call(md::Array command, std::size_t nargout = 1, std::vector<md::Array> extra = {});
    // One field of DEBUG's struct (its line swallowed).
    double figure(const std::string& name);
    // START with the output it prints swallowed (it takes half a second).
    void start();
    void stop();
    std::size_t queued() const;
    // Waits (bounded) until the running collector holds n packets.
    void waitForQueue(std::size_t n);

    md::TypedArray<std::int16_t> int16Array(std::size_t rows, std::size_t cols, std::int16_t fill = -1);
    md::TypedArray<double> doubleArray(std::size_t elements, double fill = -1);

    md::ArrayFactory factory;
    std::unique_ptr<MexFunction> module;
    std::uint16_t port = 0;
};

}  // namespace packettest
