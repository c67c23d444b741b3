// LAST_CIP in the stream build: where the last PRI or CIP a request delivered stood in the
// stream (datagrams numbered from 1 since START, byte offsets, the marker a PRI was found
// by) and when its datagrams arrived, told from real datagrams over loopback.
#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "StreamFixture.hpp"

namespace streamtest {
namespace {

constexpr std::int64_t D = 4096;

using testsupport::posixNow;
std::string text(const md::Array& a) { return testsupport::charText(a); }

// Byte offset of the last byte of stream sample g (0-based).
double lastByteOf(std::int64_t g) { return static_cast<double>(g * 2 + 1); }

class StreamLastCip : public StreamFixture {
protected:
    md::StructArray lastCip() { return md::StructArray(command(factory.createCharArray("LAST_CIP"), {}, 1)[0]); }
    static double field(md::StructArray s, const char* name) { return *md::TypedArray<double>(s[0][name]).begin(); }
    Result quietRequest(double code, std::size_t elements) {
        matlabhost::testing::OutputCapture quiet;
        return request(code, elements);
    }

    struct Expected {
        const char* command;
        const char* kind;
        const char* mode;
        double datagrams, firstDatagram, lastDatagram, firstByte, lastByte, markersFound, markerByte;
    };
    void expectInfo(md::StructArray s, const Expected& e) {
        EXPECT_EQ(text(s[0]["command"]), e.command);
        EXPECT_EQ(text(s[0]["kind"]), e.kind);
        EXPECT_EQ(text(s[0]["mode"]), e.mode);
        EXPECT_EQ(field(s, "datagrams"), e.datagrams);
        EXPECT_EQ(field(s, "firstDatagram"), e.firstDatagram);
        EXPECT_EQ(field(s, "lastDatagram"), e.lastDatagram);
        EXPECT_EQ(field(s, "firstByte"), e.firstByte);
        EXPECT_EQ(field(s, "lastByte"), e.lastByte);
        EXPECT_EQ(field(s, "markersFound"), e.markersFound);
        if (std::isnan(e.markerByte))
            EXPECT_TRUE(std::isnan(field(s, "markerByte")));
        else
            EXPECT_EQ(field(s, "markerByte"), e.markerByte);
        EXPECT_EQ(text(s[0]["timeSource"]), "batch steady clock");
    }
};

const double NaN = std::numeric_limits<double>::quiet_NaN();

TEST_F(StreamLastCip, BeforeAnyDeliveryItIsTheDocumentedEmptyStruct) {
    const md::StructArray s = lastCip();
    const auto fieldNames = s.getFieldNames();
    const std::vector<std::string> names(fieldNames.begin(), fieldNames.end());
    EXPECT_EQ(names, (std::vector<std::string>{"command", "kind", "mode", "datagrams", "firstDatagram", "lastDatagram",
                                                "firstByte", "lastByte", "markersFound", "markerByte",
                                                "firstReceived", "lastReceived", "timeSource", "secondsBehind"}));
    expectInfo(s, {"", "", "", 0, 0, 0, 0, 0, 0, NaN});
    EXPECT_TRUE(std::isnan(field(s, "firstReceived")));
    EXPECT_TRUE(std::isnan(field(s, "secondsBehind")));
}

TEST_F(StreamLastCip, APriAndTheCipAfterItSayWhereTheyStoodInTheStream) {
    // A UAS marker block at sample 496 of datagram 5 (counting from 0): the PRI runs from
    // stream sample 27632 to 34303, the CIP after it to 1101823, the end of datagram 268.
    const std::int64_t block = 5 * D + 496;
    start();
    const double sentFrom = posixNow();
    sendDatagrams(positionStream(269, [&](std::int64_t g) { return g >= block && g < block + 16; }));
    const double sentBy = posixNow();
    ASSERT_EQ(quietRequest(INIT_PRI_UAS, Uas_Pri).status, 1.0);
    expectInfo(lastCip(), {"INIT_PRI_UAS", "PRI", "UAS", 3, 7, 9, 27632 * 2, lastByteOf(34303), 1, block * 2.0});
    ASSERT_EQ(quietRequest(GET_UAS_CIP, Uas_Cip).status, 1.0);
    const md::StructArray cip = lastCip();
    expectInfo(cip, {"GET_UAS_CIP", "CIP", "UAS", 261, 9, 269, 34304 * 2, lastByteOf(1101823), 0, NaN});
    const double first = field(cip, "firstReceived"), last = field(cip, "lastReceived");
    EXPECT_GE(first, sentFrom - 0.01);  // the realtime and steady clocks are read apart: 10 ms of slack
    EXPECT_LE(first, last);
    EXPECT_LE(last, sentBy + 0.01);
    EXPECT_GE(field(cip, "secondsBehind"), 0.0);
    EXPECT_LT(field(cip, "secondsBehind"), 60.0);

    // A request that gives up leaves it as it was.
    module->giveUpAfter = std::chrono::milliseconds(100);
    EXPECT_EQ(quietRequest(GET_WX_CIP, Wx_Cip).status, 0.0);
    expectInfo(lastCip(), {"GET_UAS_CIP", "CIP", "UAS", 261, 9, 269, 34304 * 2, lastByteOf(1101823), 0, NaN});
}

TEST_F(StreamLastCip, SkippedDatagramsKeepTheirNumbersAndStartNumbersAfresh) {
    start();
    sendDatagrams(positionStream(10, [](std::int64_t) { return false; }));
    {
        matlabhost::testing::OutputCapture quiet;
        command(factory.createCharArray("SKIP_TO_LIVE"));
    }
    // Datagrams 11 to 508: a weather CIP of 2039520 samples from the first of them.
    sendDatagrams(positionStream(498, [](std::int64_t) { return false; }));
    ASSERT_EQ(quietRequest(GET_WX_CIP, Wx_Cip).status, 1.0);
    expectInfo(lastCip(), {"GET_WX_CIP", "CIP", "weather", 498, 11, 508, 10 * D * 2, lastByteOf(10 * D + Wx_Cip - 1), 0, NaN});

    stop();
    start();
    sendDatagrams(positionStream(261, [](std::int64_t) { return false; }));
    ASSERT_EQ(quietRequest(GET_UAS_CIP, Uas_Cip).status, 1.0);
    expectInfo(lastCip(), {"GET_UAS_CIP", "CIP", "UAS", 261, 1, 261, 0, lastByteOf(Uas_Cip - 1), 0, NaN});
}

}  // namespace
}  // namespace streamtest
