// Every packet-taking wait gives up on the clock and says so: one line on standard error
// naming the request, the address listened on and how long it went without a packet. The
// quiet time adds up over the whole call, so a trickle cannot hold a call; and a request
// ends on the host's interrupt within one wait slice, taking nothing more from the queue.
#include <atomic>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>

#include "PacketTestSupport.hpp"
#include "UdpSender.hpp"

namespace md = matlab::data;
namespace ps = corvid::sdr::pulsetap;
using corvid::sdr::PriLenInt16s;
using matlabhost::testing::OutputCapture;
using packettest::consecutive;
using packettest::samplesMatch;
using packettest::scalar;
using packettest::sendPackets;
using testsupport::secondsSince;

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

// The figures of a give-up line of a call that took packets ("Q s of quiet in all on ADDR;
// N packets in C s; status 0, S of M samples ..."); -1 where the line has none.
struct GiveUpLine {
    double seconds = -1, callSeconds = -1;
    long packets = -1, samples = -1;
};
GiveUpLine giveUpLine(const std::string& err, const std::string& head) {
    GiveUpLine line;
    const auto at = err.find(head);
    if (at == std::string::npos) return line;
    const std::string text = err.substr(at + head.size(), err.find('\n', at) - at - head.size());
    const auto quiet = text.find(" s of quiet in all on 127.0.0.1:");
    const auto taken = text.find("; ", quiet + 1);
    if (quiet == std::string::npos || taken == std::string::npos) return line;
    line.seconds = std::stod(text);
    line.packets = std::stol(text.substr(taken + 2));
    line.callSeconds = std::stod(text.substr(text.find(" packets in ", taken) + 12));
    const auto status = err.find("; status 0, ", at);
    const std::string tail = err.substr(status + 12, err.find('\n', at) - status - 12);
    if (!tail.empty() && tail[0] >= '0' && tail[0] <= '9') line.samples = std::stol(tail);
    return line;
}

struct TrickleCase {
    const char* request;
    std::int32_t code;
    std::size_t nargout, elements;
};
void PrintTo(const TrickleCase& c, std::ostream* os) { *os << c.request; }

class Trickle : public packettest::PulsetapTest, public ::testing::WithParamInterface<TrickleCase> {};
class GiveUpAfterWrongLengths : public packettest::PulsetapTest {};

INSTANTIATE_TEST_SUITE_P(CipRequests, Trickle,
                         ::testing::Values(TrickleCase{"GET_UAS_CIP", ps::GET_UAS_CIP, 6, ps::UasCipInt16s},
                                           TrickleCase{"GET_WX_CIP", ps::GET_WX_CIP, 2, ps::WxCipInt16s}),
                         [](const ::testing::TestParamInfo<TrickleCase>& info) { return std::string(info.param.request); });

// One packet every 100 ms: no single gap reaches the 350 ms limit, but the gaps add up to it
// after about four packets, long before the 20 the sender trickles (or the 15 and 80 a CIP
// needs). Every packet the call did not take is still queued afterwards.
TEST_P(Trickle, GivesUpOnceTheQuietTimeOfTheCallAddsUpToTheLimit) {
    const TrickleCase& c = GetParam();
    module->giveUpWithoutPackets = std::chrono::milliseconds(350);
    start();
    constexpr std::size_t trickled = 20;
    std::thread radar([&] {
        radarsim::Schedule schedule;
        for (std::size_t p = 0; p < trickled; ++p) {
            schedule.firstSeq = static_cast<std::uint32_t>(500 + p);
            sendPackets(port, schedule, 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    OutputCapture capture;
    const auto began = std::chrono::steady_clock::now();
    const auto outputs = call(c.code, c.nargout, {int16Array(c.elements, 1)});
    const double took = secondsSince(began);
    capture.stop();
    radar.join();
    EXPECT_EQ(scalar(outputs[0]), 0.0);
    EXPECT_LT(took, 1.5) << "restarted by each packet, the wait would last the whole trickle (2 s)";
    // The line says that packets came: its seconds are the quiet time in all, and it names
    // the packets the call took and over how long.
    const GiveUpLine line = giveUpLine(capture.err(), std::string("[pulsetap] ") + c.request + " gave up: ");
    EXPECT_GE(line.seconds, 0.35) << capture.err();
    EXPECT_LT(line.seconds, 0.6) << "the quiet time of the call, not its length";
    const long packetsTaken = line.samples / static_cast<long>(corvid::sdr::PacketLenInt16s);
    EXPECT_GE(packetsTaken, 2) << "several gaps, each below the limit, added up: " << capture.err();
    EXPECT_EQ(line.packets, packetsTaken) << capture.err();
    EXPECT_GE(line.callSeconds, line.seconds) << capture.err();
    waitForQueue(trickled - static_cast<std::size_t>(packetsTaken));
    EXPECT_EQ(queued(), trickled - static_cast<std::size_t>(packetsTaken));
}

// Datagrams of the wrong length during a call that gets no packet: the line says how many
// were dropped and how long the last was, not only that no packet came. The sender keeps
// sending until the call returns, so some come during it however the threads are scheduled.
TEST_F(GiveUpAfterWrongLengths, NamesTheDatagramsOfTheWrongLengthThatCame) {
    module->giveUpWithoutPackets = std::chrono::milliseconds(300);
    start();
    std::atomic<bool> returned{false};
    std::thread navigationUnit([&] {
        netcheck::UdpSender sender("127.0.0.1", port);
        const std::string record(56, 'n');
        while (!returned.load()) {
            sender.send(record.data(), record.size());
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    OutputCapture capture;
    const auto outputs = call(ps::GET_WX_CIP, 2, {int16Array(ps::WxCipInt16s, 1)});
    returned = true;
    navigationUnit.join();
    capture.stop();
    EXPECT_EQ(scalar(outputs[0]), 0.0);
    const std::string err = capture.err();
    const std::string head = "[pulsetap] GET_WX_CIP gave up: no packet on 127.0.0.1:" + std::to_string(port) + " for ";
    const auto at = err.find(head);
    ASSERT_NE(at, std::string::npos) << err;
    const auto wrong = err.find(" s; ", at);
    ASSERT_NE(wrong, std::string::npos) << err;
    const long dropped = std::stol(err.substr(wrong + 4));
    EXPECT_GE(dropped, 1) << err;
    EXPECT_LE(static_cast<std::uint64_t>(dropped), module->packetCollector->counters.droppedLength.load());
    EXPECT_NE(err.find(" of the wrong length dropped, the last 56 bytes long; status 0, 0 of 207840 "
                       "samples, zeros after them\n",
                       wrong),
              std::string::npos)
        << err;
}

class Interrupt : public packettest::PulsetapTest {
protected:
    testsupport::HostInterrupt interrupt;
};

// A silent request ends within a wait slice of the interrupt, not at its 5 s give-up, and
// says that it was interrupted.
TEST_F(Interrupt, EndsASilentRequestWithinAFifthOfASecond) {
    start();
    OutputCapture capture;
    std::thread user([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        interrupt.raise();
    });
    const auto began = std::chrono::steady_clock::now();
    const auto outputs = call(ps::GET_WX_CIP, 2, {int16Array(ps::WxCipInt16s, 1)});
    const double took = secondsSince(began);
    capture.stop();
    user.join();
    EXPECT_EQ(scalar(outputs[0]), 0.0);
    EXPECT_LT(took, 0.3 + 0.2) << "the wait looks at the interrupt while it sleeps";
    EXPECT_NE(capture.err().find("[pulsetap] GET_WX_CIP interrupted: no packet on 127.0.0.1:"), std::string::npos)
        << capture.err();
}

// Part of a CIP is taken, then the user interrupts and packets go on arriving: the call
// takes none of them and keeps its part, so the next call delivers the whole CIP in order
// from the kept samples and the queued packets.
TEST_F(Interrupt, TakesNothingOnceSeenAndTheNextCallGetsEveryPacket) {
    start();
    radarsim::Schedule schedule;
    schedule.firstSeq = 100;
    sendPackets(port, schedule, 30);
    waitForQueue(30);
    std::thread user([&] {
        testsupport::waitUntil([&] { return queued() == 0; }, std::chrono::milliseconds(2000));
        interrupt.raise();
        radarsim::Schedule rest;
        rest.firstSeq = 130;
        sendPackets(port, rest, 70);
    });
    OutputCapture capture;
    const auto outputs = call(ps::GET_UAS_CIP, 6, {int16Array(ps::UasCipInt16s, 1)});
    capture.stop();
    user.join();
    EXPECT_EQ(scalar(outputs[0]), 0.0);
    EXPECT_NE(capture.err().find("GET_UAS_CIP interrupted: "), std::string::npos) << capture.err();
    waitForQueue(70);
    EXPECT_EQ(queued(), 70u) << "nothing taken after the interrupt";

    interrupt.clear();
    const auto next = call(ps::GET_UAS_CIP, 6, {int16Array(ps::UasCipInt16s, 1)});
    ASSERT_EQ(scalar(next[0]), 1.0);
    const md::TypedArray<std::int16_t> cip(next[1]);
    EXPECT_TRUE(samplesMatch(&*cip.begin(), consecutive(100, 80)));
    EXPECT_EQ(queued(), 20u);
}

}  // namespace
