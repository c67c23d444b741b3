// Every packet-taking wait gives up on the clock and says so: one line on standard error
// naming the request, the address listened on and how long it went without a packet.
#include <ostream>
#include <string>

#include "PacketTestSupport.hpp"

namespace md = matlab::data;
namespace ps = corvid::sdr::pulsetap;
using corvid::sdr::PriLenInt16s;
using matlabhost::testing::OutputCapture;
using packettest::scalar;

namespace {

struct GiveUpCase {
    const char* request;
    std::int32_t code;
    std::size_t nargout;
    const char* outcome;  // what the line says the caller gets
};
void PrintTo(const GiveUpCase& c, std::ostream* os) { *os << c.request; }

class GiveUp : public packettest::PulsetapTest, public ::testing::WithParamInterface<GiveUpCase> {};

INSTANTIATE_TEST_SUITE_P(
    Requests, GiveUp,
    ::testing::Values(GiveUpCase{"INIT_PRI_UAS", ps::INIT_PRI_UAS, 2, "status 0, the array unchanged"},
                      GiveUpCase{"GET_UAS_CIP", ps::GET_UAS_CIP, 6, "status 0, 0 of 1108480 samples kept for the next call"},
                      GiveUpCase{"INIT_PRI_WX", ps::INIT_PRI_WX, 2, "status 0, the array unchanged"},
                      GiveUpCase{"GET_WX_CIP", ps::GET_WX_CIP, 2, "status 0, 0 of 207840 samples, zeros after them"}),
    [](const ::testing::TestParamInfo<GiveUpCase>& info) { return std::string(info.param.request); });

TEST_P(GiveUp, WritesOneLineNamingTheRequestTheAddressAndTheWait) {
    const GiveUpCase& c = GetParam();
    module->giveUpWithoutPackets = std::chrono::milliseconds(250);
    start();
    const bool cip = c.code == ps::GET_UAS_CIP || c.code == ps::GET_WX_CIP;
    md::Array input = cip ? md::Array(int16Array(ps::UasCipInt16s, 1)) : md::Array(doubleArray(PriLenInt16s));
    OutputCapture capture;
    const auto outputs = call(c.code, c.nargout, {input});
    capture.stop();
    EXPECT_EQ(scalar(outputs[0]), 0.0);
    const std::string err = capture.err();
    const std::string head = std::string("[pulsetap] ") + c.request + " gave up: no packet on 127.0.0.1:" +
                             std::to_string(port) + " for ";
    const auto at = err.find(head);
    ASSERT_NE(at, std::string::npos) << err;
    // The figure is the quiet time the request measured: at least the limit.
    const double seconds = std::stod(err.substr(at + head.size()));
    EXPECT_GE(seconds, 0.25);
    EXPECT_EQ(err.substr(err.find(" s; ", at) + 4, std::string(c.outcome).size() + 1), std::string(c.outcome) + "\n");
    EXPECT_EQ(err.find("gave up", at + head.size()), std::string::npos) << "one line only";
}

}  // namespace
