// A backlog is bounded by memory as well as by count: the bound of PULSETAP_MAX_BACKLOG_MB
// (or half the memory available) acts exactly as a full queue does.
#include <cstdlib>
#include <string>

#include "PacketTestSupport.hpp"

namespace md = matlab::data;
namespace ps = corvid::sdr::pulsetap;
using matlabhost::testing::OutputCapture;
using packettest::sendPackets;

namespace {

class Backlog : public packettest::PulsetapTest {
protected:
    void TearDown() override {
        ::unsetenv("PULSETAP_MAX_BACKLOG_MB");
        PulsetapTest::TearDown();
    }
    double figure(const char* name) {
        md::StructArray s(call(ps::DEBUG, 1)[0]);
        return *md::TypedArray<double>(s[0][name]).begin();
    }
};

TEST_F(Backlog, TheBudgetBoundsTheQueueAsAFullQueueWould) {
    ::setenv("PULSETAP_MAX_BACKLOG_MB", "1", 1);
    OutputCapture capture;
    call(ps::START);
    // 1 MB holds 37 packets of 27840 bytes.
    EXPECT_NE(capture.err().find("[pulsetap] backlog bound: 37 packets (1 MB), PULSETAP_MAX_BACKLOG_MB=1\n"),
              std::string::npos)
        << capture.err();
    sendPackets(port, radarsim::Schedule{}, 40);
    ASSERT_TRUE(testsupport::waitUntil([&] { return figure("droppedQueueFull") == 1; }, std::chrono::seconds(10)));
    capture.stop();
    EXPECT_NE(capture.err().find("(packetcollector) ooops\n(packetcollector) Error -- queue full.\n"), std::string::npos)
        << capture.err();
    EXPECT_EQ(figure("datagramsAccepted"), 37);
    EXPECT_EQ(figure("queueCapacity"), 37);
    EXPECT_EQ(queued(), 37u) << "the packets queued before stay available";
    EXPECT_TRUE(module->packetCollector->done) << "the listener stopped, as on a full queue";
}

TEST_F(Backlog, WithoutTheVariableHalfTheAvailableMemoryIsTheBound) {
    OutputCapture capture;
    call(ps::START);
    capture.stop();
    const std::string err = capture.err();
    const auto at = err.find("[pulsetap] backlog bound: ");
    ASSERT_NE(at, std::string::npos) << err;
    EXPECT_NE(err.find("), half of the ", at), std::string::npos) << err;
    const double capacity = figure("queueCapacity");
    EXPECT_EQ(err.substr(at + 26, err.find(' ', at + 26) - at - 26), std::to_string(static_cast<long long>(capacity)));
    EXPECT_GT(capacity, 0);
    EXPECT_LE(capacity, 1 << 20);
}

TEST_F(Backlog, AValueThatIsNoWholeNumberIsIgnoredWithALine) {
    ::setenv("PULSETAP_MAX_BACKLOG_MB", "lots", 1);
    OutputCapture capture;
    call(ps::START);
    capture.stop();
    EXPECT_NE(capture.err().find("[pulsetap] ignoring PULSETAP_MAX_BACKLOG_MB=lots: not a whole number of megabytes "
                                 "from 1 up\n"),
              std::string::npos)
        << capture.err();
    EXPECT_NE(capture.err().find("half of the "), std::string::npos);
}

}  // namespace
