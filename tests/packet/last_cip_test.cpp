// LAST_CIP in the packet build: what the last PRI or CIP a request delivered is, told from
// real packets over loopback: its packets, the breaks in their numbering, when they arrived
// and whether kept samples began it.
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "PacketTestSupport.hpp"

namespace md = matlab::data;
namespace ps = corvid::sdr::pulsetap;
using corvid::sdr::PriLenInt16s;
using matlabhost::testing::OutputCapture;
using packettest::scalar;
using packettest::sendPackets;

namespace {

using testsupport::posixNow;
std::string text(const md::Array& a) { return testsupport::charText(a); }

class LastCip : public packettest::PulsetapTest {
protected:
    md::StructArray lastCip() {
        OutputCapture quiet;
        return md::StructArray(call(factory.createCharArray("LAST_CIP"), 1)[0]);
    }
    static double field(md::StructArray& s, const char* name) { return scalar(s[0][name]); }
    double request(std::int32_t code, std::size_t nargout, md::Array array) {
        OutputCapture quiet;
        return scalar(call(code, nargout, {std::move(array)})[0]);
    }
    double getUasCip() { return request(ps::GET_UAS_CIP, 6, int16Array(PriLenInt16s, 160)); }
    double getWxCip() { return request(ps::GET_WX_CIP, 2, int16Array(ps::WxCipInt16s, 1)); }

    struct Expected {
        const char* command;
        const char* kind;
        const char* mode;
        double packets, firstSequence, lastSequence, gaps, packetsMissing;
        bool fromKeptSamples;
    };
    void expectInfo(md::StructArray s, const Expected& e) {
        EXPECT_EQ(text(s[0]["command"]), e.command);
        EXPECT_EQ(text(s[0]["kind"]), e.kind);
        EXPECT_EQ(text(s[0]["mode"]), e.mode);
        EXPECT_EQ(field(s, "packets"), e.packets);
        EXPECT_EQ(field(s, "firstSequence"), e.firstSequence);
        EXPECT_EQ(field(s, "lastSequence"), e.lastSequence);
        EXPECT_EQ(field(s, "gaps"), e.gaps);
        EXPECT_EQ(field(s, "packetsMissing"), e.packetsMissing);
        EXPECT_EQ(md::TypedArray<bool>(s[0]["fromKeptSamples"])[0], e.fromKeptSamples);
        EXPECT_EQ(text(s[0]["timeSource"]), "batch steady clock");
    }
};

}  // namespace

TEST_F(LastCip, BeforeAnyDeliveryItIsTheDocumentedEmptyStruct) {
    md::StructArray s = lastCip();
    const auto fieldNames = s.getFieldNames();
    const std::vector<std::string> names(fieldNames.begin(), fieldNames.end());
    EXPECT_EQ(names, (std::vector<std::string>{"command", "kind", "mode", "packets", "firstSequence", "lastSequence",
                                                "gaps", "packetsMissing", "firstReceived", "lastReceived",
                                                "timeSource", "secondsBehind", "fromKeptSamples"}));
    expectInfo(s, {"", "", "", 0, 0, 0, 0, 0, false});
    EXPECT_TRUE(std::isnan(field(s, "firstReceived")));
    EXPECT_TRUE(std::isnan(field(s, "lastReceived")));
    EXPECT_TRUE(std::isnan(field(s, "secondsBehind")));
    // With no output asked for it is still a call that works.
    OutputCapture quiet;
    EXPECT_EQ(testsupport::raisedError([&] { call(factory.createCharArray("last_cip"), 0); }), "(no error)");
}

TEST_F(LastCip, AWholeCipSaysItsPacketsFollowOnAndWhenTheyArrived) {
    start();
    const double sentFrom = posixNow();
    sendPackets(port, radarsim::Schedule{500}, 80);
    waitForQueue(80);
    const double sentBy = posixNow();
    // Delivered a second after the last packet came: that is how far behind live it was.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_EQ(getUasCip(), 1.0);
    md::StructArray s = lastCip();
    expectInfo(s, {"GET_UAS_CIP", "CIP", "UAS", 80, 500, 579, 0, 0, false});
    const double first = field(s, "firstReceived"), last = field(s, "lastReceived");
    EXPECT_GE(first, sentFrom - 0.01);  // the realtime and steady clocks are read apart: 10 ms of slack
    EXPECT_LE(first, last);
    EXPECT_LE(last, sentBy + 0.01);
    EXPECT_GE(field(s, "secondsBehind"), 1.0);
    EXPECT_LT(field(s, "secondsBehind"), 60.0);

    // A request that gives up leaves it as it was; STOP and START keep it.
    module->giveUpWithoutPackets = std::chrono::milliseconds(100);
    ASSERT_EQ(getWxCip(), 0.0);
    stop();
    start();
    expectInfo(lastCip(), {"GET_UAS_CIP", "CIP", "UAS", 80, 500, 579, 0, 0, false});
}

TEST_F(LastCip, GapsInsideACipAreCountedWithThePacketsMissing) {
    start();
    radarsim::Schedule schedule;
    schedule.firstSeq = 1;
    schedule.gapEvery = 30;
    schedule.gapSize = 3;
    sendPackets(port, schedule, 80);  // 1..30, 34..63, 67..86
    waitForQueue(80);
    ASSERT_EQ(getUasCip(), 1.0);
    expectInfo(lastCip(), {"GET_UAS_CIP", "CIP", "UAS", 80, 1, 86, 2, 6, false});
}

TEST_F(LastCip, KeptSamplesAfterAGiveUpBeginTheCipAndSaySo) {
    module->giveUpWithoutPackets = std::chrono::milliseconds(200);
    start();
    sendPackets(port, radarsim::Schedule{}, 30);
    waitForQueue(30);
    ASSERT_EQ(getUasCip(), 0.0);
    sendPackets(port, radarsim::Schedule{30}, 50);
    waitForQueue(50);
    ASSERT_EQ(getUasCip(), 1.0);
    md::StructArray kept = lastCip();
    expectInfo(kept, {"GET_UAS_CIP", "CIP", "UAS", 80, 0, 79, 0, 0, true});
    EXPECT_LE(field(kept, "firstReceived"), field(kept, "lastReceived"));

    // Kept samples the next packet does not follow are dropped: the CIP is the new packets alone.
    sendPackets(port, radarsim::Schedule{80}, 30);
    waitForQueue(30);
    ASSERT_EQ(getUasCip(), 0.0);
    sendPackets(port, radarsim::Schedule{200}, 80);
    waitForQueue(80);
    ASSERT_EQ(getUasCip(), 1.0);
    expectInfo(lastCip(), {"GET_UAS_CIP", "CIP", "UAS", 80, 200, 279, 0, 0, false});
}

TEST_F(LastCip, PriRequestsTellTheOnePacketTheirPriCameFrom) {
    start();
    sendPackets(port, radarsim::Schedule{100}, 22);
    waitForQueue(22);
    ASSERT_EQ(request(ps::INIT_PRI_UAS, 2, doubleArray(PriLenInt16s)), 1.0);  // 100, then 20 warm-up packets
    expectInfo(lastCip(), {"INIT_PRI_UAS", "PRI", "UAS", 1, 120, 120, 0, 0, false});
    ASSERT_EQ(request(ps::INIT_PRI_UAS, 2, doubleArray(PriLenInt16s)), 1.0);
    expectInfo(lastCip(), {"INIT_PRI_UAS", "PRI", "UAS", 1, 121, 121, 0, 0, false});
}

TEST_F(LastCip, WeatherCipsBeginWithThePriPacketAndCountTheirGaps) {
    start();
    radarsim::Schedule schedule;
    schedule.gapEvery = 40;
    schedule.gapSize = 2;
    sendPackets(port, schedule, 60);  // 0..39, 42..61
    waitForQueue(60);
    ASSERT_EQ(request(ps::INIT_PRI_WX, 2, doubleArray(PriLenInt16s)), 1.0);  // 30 dropped, 30 carried
    expectInfo(lastCip(), {"INIT_PRI_WX", "PRI", "weather", 1, 30, 30, 0, 0, false});
    ASSERT_EQ(getWxCip(), 1.0);  // 30..39, 42..46
    expectInfo(lastCip(), {"GET_WX_CIP", "CIP", "weather", 15, 30, 46, 1, 2, false});
    ASSERT_EQ(getWxCip(), 1.0);
    expectInfo(lastCip(), {"GET_WX_CIP", "CIP", "weather", 15, 47, 61, 0, 0, false});
}
