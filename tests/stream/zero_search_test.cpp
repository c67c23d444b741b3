// Where the PRI requests find their zero marker, and what they print on the way.
#include <string>
#include <vector>

#include <ostream>

#include "StreamFixture.hpp"

namespace streamtest {
namespace {

constexpr std::int64_t D = 4096;  // samples per datagram

// One marker layout with the results expected of it. The start of a zero run need not be the
// marker: only a 16-sample block on the grid counted from the datagram's start qualifies, so
// marker is a multiple of 16.
struct ZeroCase {
    const char* name;
    std::vector<std::pair<std::int64_t, std::int64_t>> zeroRuns;  // [first, last] stream samples
    std::int64_t marker;             // the marker's reference sample
    std::vector<int> zeroCountLines;  // UAS only: the "%d " lines, in order
};
// GoogleTest finds this by overload and shows the case's name in a failure instead of the struct's
// raw bytes.
void PrintTo(const ZeroCase& c, std::ostream* os) { *os << c.name; }

// Both ends are included: range(5, 8) is 5, 6, 7, 8.
std::vector<int> range(int from, int to) {
    std::vector<int> v;
    for (int k = from; k <= to; ++k) v.push_back(k);
    return v;
}
// Joins the lists end to end, it does not add elements: range(5, 7) + range(5, 16) is the 3 lines
// of a failed block followed by the 12 of the marker.
std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class UasZeroSearch : public StreamFixture, public ::testing::WithParamInterface<ZeroCase> {};

// The search starts in datagram 5, after the five datagrams the request discards.
const std::int64_t S = 5 * D;

// A line is expected for each leading zero of a block from the fifth on. A run over S + 8 to S +
// 23 leaves block S + 0 starting with a nonzero sample, which prints nothing, and gives block S +
// 16 eight leading zeros, which print 5 to 8 and then fail. A run from S + 1 fills block S + 16
// completely, so that block is the marker.
INSTANTIATE_TEST_SUITE_P(
    Markers, UasZeroSearch,
    ::testing::Values(
        ZeroCase{"RunOffTheBlockGridIsNoMarker", {{S + 8, S + 23}, {S + 64, S + 79}}, S + 64,
                 range(5, 8) + range(5, 16)},
        ZeroCase{"RunFrom1To31IsFoundAtBlock16", {{S + 1, S + 31}}, S + 16, range(5, 16)},
        ZeroCase{"RunSplitAcrossDatagramsIsNoMarker", {{S + D - 8, S + D + 7}, {S + D + 512, S + D + 527}},
                 S + D + 512, range(5, 8) + range(5, 16)},
        ZeroCase{"SevenLeadingZerosPrintFiveSixSeven", {{S + 32, S + 38}, {S + 128, S + 143}}, S + 128,
                 range(5, 7) + range(5, 16)},
        ZeroCase{"WorkedExampleAtSample4000", {{S + 4000, S + 4015}}, S + 4000, range(5, 16)}),
    [](const ::testing::TestParamInfo<ZeroCase>& info) { return std::string(info.param.name); });

TEST_P(UasZeroSearch, PriStarts6656SamplesAfterTheMarkerBlock) {
    const ZeroCase& c = GetParam();
    start();
    auto isZero = [&](std::int64_t g) {
        for (const auto& run : c.zeroRuns)
            if (g >= run.first && g <= run.second) return true;
        return false;
    };
    // The latest marker, S + D + 512, puts the PRI's end at sample 38416, inside the tenth
    // datagram, so 16 datagrams leave the request no reason to wait.
    sendDatagrams(positionStream(16, isZero));

    matlabhost::testing::OutputCapture capture;
    // Five elements more than a PRI, preset to -7, show a write past the end.
    const Result r = request(INIT_PRI_UAS, Uas_Pri + 5, -7);
    capture.stop();

    ASSERT_TRUE(r.outputsSet);
    EXPECT_EQ(r.status, 1.0);
    const std::int64_t first = c.marker + 6656;
    for (std::size_t k = 0; k < Uas_Pri; ++k)
        ASSERT_EQ(r.samples[k], asSample(positionValue(first + static_cast<std::int64_t>(k)))) << "sample " << k;
    for (std::size_t k = Uas_Pri; k < r.samples.size(); ++k) EXPECT_EQ(r.samples[k], -7) << "beyond the PRI";
    // No case ends its PRI on a datagram boundary. There the remainder would be 0, while the
    // timeout tests see 4096 once a datagram is used up, so keep new cases off it.
    EXPECT_EQ(corvid::sdr::pulsetap::UDP_index, (first + static_cast<std::int64_t>(Uas_Pri)) % D);
    EXPECT_EQ(zeroCountLines(capture.out()), c.zeroCountLines);
}

TEST_F(StreamFixture, UasDiagnosticsOfTheWorkedExample) {
    start();
    const std::int64_t marker = 5 * D + 4000;
    sendDatagrams(positionStream(12, [&](std::int64_t g) { return g >= marker && g < marker + 16; }));
    matlabhost::testing::OutputCapture capture;
    ASSERT_EQ(request(INIT_PRI_UAS, Uas_Pri).status, 1.0);
    capture.stop();
    const std::string out = capture.out();
    // 251 blocks searched: bCount 20480 + 4016 = 24496; + 95 to the datagram's end, + 4096
    // + 2465 in the skip = 31152.
    EXPECT_NE(out.find("MEX: Discarding data\nMEX: Looking for zeros: bCount = 5000 20480 4E30\n"), std::string::npos)
        << out;
    // The hexadecimal figure is twice the sample count, as a sample has two bytes: 2 * 24496 =
    // 48992 = BF60. Likewise F360 below is 2 * 31152.
    EXPECT_NE(out.find("MEX: Found 16 Zeros bCount = BF60\n"), std::string::npos) << out;
    EXPECT_NE(out.find("MEX: discarded 6656 words bCount = 31152, F360\n"), std::string::npos) << out;
    // 4000 + 6656 = 10656 is two datagrams and 2464 samples, where the PRI starts; 6672 samples
    // later the index is 944.
    EXPECT_EQ(corvid::sdr::pulsetap::UDP_index, (2464 + 6672) % D);
}

struct WxCase {
    const char* name;
    std::vector<std::pair<std::int64_t, std::int64_t>> zeroRuns;
    std::int64_t marker;  // the 4th zero
};
void PrintTo(const WxCase& c, std::ostream* os) { *os << c.name; }

class WxZeroSearch : public StreamFixture, public ::testing::WithParamInterface<WxCase> {};

const std::int64_t W = 13 * D;  // after the 13 discarded datagrams

// Four zeros in a row count wherever they lie, with no block grid: the count carries over a
// datagram's end and starts again after a nonzero sample. In the second case the run goes on to W
// + 105, but the marker is already complete at W + 103.
INSTANTIATE_TEST_SUITE_P(
    Markers, WxZeroSearch,
    ::testing::Values(WxCase{"TwoPlusTwoAcrossDatagrams", {{W + D - 2, W + D + 1}}, W + D + 1},
                      WxCase{"ThreeZerosAreNoMarker", {{W + 10, W + 12}, {W + 100, W + 105}}, W + 103},
                      WxCase{"LastSampleOfADatagram", {{W + D - 4, W + D - 1}}, W + D - 1}),
    [](const ::testing::TestParamInfo<WxCase>& info) { return std::string(info.param.name); });

TEST_P(WxZeroSearch, PriStarts16988SamplesAfterTheFourthZero) {
    const WxCase& c = GetParam();
    start();
    auto isZero = [&](std::int64_t g) {
        for (const auto& run : c.zeroRuns)
            if (g >= run.first && g <= run.second) return true;
        return false;
    };
    // The latest marker, W + D + 1, needs the stream up to sample 91329, inside datagram 23 of the
    // 24.
    sendDatagrams(positionStream(24, isZero));
    matlabhost::testing::OutputCapture capture;
    const Result r = request(INIT_PRI_WX, Wx_Pri);
    capture.stop();
    ASSERT_EQ(r.status, 1.0);
    const std::int64_t first = c.marker + 16988;
    for (std::size_t k = 0; k < Wx_Pri; ++k)
        ASSERT_EQ(r.samples[k], asSample(positionValue(first + static_cast<std::int64_t>(k)))) << "sample " << k;
    // The whole output is compared, so an added, missing or reordered line fails here, unlike the
    // searches for single lines in the UAS test.
    EXPECT_EQ(capture.out(),
              "MEX: Discarding data\nMEX: Found 53248 discards: 13\nMEX: Looking for zeros\nMEX: Found 4 Zeros\n"
              "MEX: Chuck the next PRI - 32\nMEX: discarded 16988 bytes\nMEX: get a PRI\nMEX: got a PRI 16996\n");
}

}  // namespace
}  // namespace streamtest
