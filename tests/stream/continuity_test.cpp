// A PRI followed by CIPs is one unbroken run of the simulated stream, sample for sample.
#include <memory>
#include <string>

#include "StreamFixture.hpp"
#include "StreamPattern.hpp"

namespace streamtest {
namespace {

constexpr std::int64_t D = 4096;

struct ModeCase {
    const char* name;
    streamsim::Mode mode;
    double priCode, cipCode;
    std::size_t pri, cip;
    std::int64_t searchStart;  // first sample the zero search sees (after the discard)
    std::int64_t markerToPri;
    std::int64_t markerInPri;  // the marker's reference sample within its PRI
};

const ModeCase Uas{"Uas", streamsim::Mode::Uas, INIT_PRI_UAS, GET_UAS_CIP, Uas_Pri, Uas_Cip, 5 * D, 6656, 16};
const ModeCase Wx{"Wx", streamsim::Mode::Wx, INIT_PRI_WX, GET_WX_CIP, Wx_Pri, Wx_Cip, 13 * D, 16988, 8};

// First sample of the PRI the request should return: the one after the first marker that
// the search reaches.
std::int64_t expectedPriStart(const ModeCase& m, std::int64_t offset) {
    const auto length = static_cast<std::int64_t>(m.pri);
    std::int64_t p = 0;
    while (offset + p * length + m.markerInPri < m.searchStart) ++p;
    return offset + p * length + m.markerInPri + m.markerToPri;
}

class Continuity : public StreamFixture {
protected:
    // Sends enough of the stream (the ramp, or streamsim's echoes) for a PRI and three CIPs,
    // takes them and checks each sample.
    void runPriAndThreeCips(const ModeCase& m, std::int64_t offset, bool echoes = false) {
        const std::int64_t first = expectedPriStart(m, offset);
        ASSERT_EQ(first, offset + (first - offset) / static_cast<std::int64_t>(m.pri) * static_cast<std::int64_t>(m.pri))
            << "the returned PRI starts at a PRI boundary";
        const std::int64_t end = first + static_cast<std::int64_t>(m.pri + 3 * m.cip);
        streamsim::StreamGenerator generator =
            echoes ? streamsim::StreamGenerator(m.mode, offset, std::make_shared<const radarsim::EchoGenerator>(
                                                                    streamsim::streamEchoScene(m.mode)))
                   : streamsim::StreamGenerator(m.mode, offset);
        std::vector<std::uint16_t> samples(static_cast<std::size_t>((end / D + 2) * D));
        generator.fill(samples.data(), static_cast<std::int32_t>(samples.size()));
        start();
        sendDatagrams(samples);

        matlabhost::testing::OutputCapture capture;
        const Result pri = request(m.priCode, m.pri);
        ASSERT_EQ(pri.status, 1.0);
        for (std::size_t k = 0; k < m.pri; ++k)
            ASSERT_EQ(pri.samples[k], asSample(samples[static_cast<std::size_t>(first) + k])) << "PRI sample " << k;
        std::size_t next = static_cast<std::size_t>(first) + m.pri;
        for (int c = 0; c < 3; ++c) {
            const Result cip = request(m.cipCode, m.cip);
            ASSERT_EQ(cip.status, 1.0) << "CIP " << c;
            for (std::size_t k = 0; k < m.cip; ++k)
                ASSERT_EQ(cip.samples[k], asSample(samples[next + k])) << "CIP " << c << " sample " << k;
            next += m.cip;
            EXPECT_EQ(corvid::sdr::pulsetap::UDP_index, static_cast<std::int32_t>(next % D));
        }
        stop();
        capture.stop();
        EXPECT_NE(capture.err().find(m.mode == streamsim::Mode::Uas ? "count: 3\n" : "count: 0\n"), std::string::npos);
    }
};

TEST_F(Continuity, UasPriThenThreeCips) { runPriAndThreeCips(Uas, 0); }

TEST_F(Continuity, WxPriThenThreeCips) { runPriAndThreeCips(Wx, 0); }

// streamsim --echoes: the echoes never put a zero outside a marker (an echo sample of 0 is
// sent as 1), so the markers frame the PRIs exactly as in the ramp, and the stream build
// finds them where they are.
TEST_F(Continuity, EchoStreamHasZerosOnlyInItsMarkers) {
    for (const ModeCase* m : {&Uas, &Wx}) {
        SCOPED_TRACE(m->name);
        const streamsim::Layout layout = streamsim::layoutOf(m->mode);
        const streamsim::StreamGenerator echoes(
            m->mode, 0, std::make_shared<const radarsim::EchoGenerator>(streamsim::streamEchoScene(m->mode)));
        std::int64_t wrong = 0;
        for (std::int64_t g = 0; g < 400 * std::int64_t{layout.priLength}; ++g) {
            const std::int64_t i = g % layout.priLength;
            const bool inMarker = i >= layout.markerFirst && i < layout.markerFirst + layout.markerLength;
            if ((echoes.sample(g) == 0) != inMarker) ++wrong;
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(Continuity, UasEchoStreamPriThenThreeCips) { runPriAndThreeCips(Uas, 0, true); }

TEST_F(Continuity, WxEchoStreamPriThenThreeCips) { runPriAndThreeCips(Wx, 0, true); }

TEST_F(Continuity, WxMarkerAcrossADatagramBoundary) {
    // The four zeros of the first PRI the search reaches straddle datagrams 16 and 17.
    std::int64_t offset = 0;
    while ((expectedPriStart(Wx, offset) - 16988) % D != 1) ++offset;
    runPriAndThreeCips(Wx, offset);
}

TEST_F(Continuity, UasPriEndingOnADatagramBoundary) {
    // The PRI's last sample ends a datagram: its fill misses exactly 4096 samples when it
    // takes that datagram, appends it whole, then takes one more and appends none of it.
    std::int64_t offset = 0;
    while ((expectedPriStart(Uas, offset) + static_cast<std::int64_t>(Uas_Pri)) % D != 0) offset += 16;
    ASSERT_LT(offset, D);
    runPriAndThreeCips(Uas, offset);
}

TEST_F(Continuity, WxPriEndingOnADatagramBoundary) {
    std::int64_t offset = 0;
    while ((expectedPriStart(Wx, offset) + static_cast<std::int64_t>(Wx_Pri)) % D != 0) ++offset;
    runPriAndThreeCips(Wx, offset);
}

TEST_F(Continuity, CipBeforeAnyPriCarriesNothingOver) {
    start();
    sendDatagrams(positionStream(262, [](std::int64_t) { return false; }));
    const Result cip = request(GET_UAS_CIP, Uas_Cip);
    ASSERT_EQ(cip.status, 1.0);
    for (std::size_t k = 0; k < Uas_Cip; ++k)
        ASSERT_EQ(cip.samples[k], asSample(positionValue(static_cast<std::int64_t>(k)))) << "sample " << k;
}

}  // namespace
}  // namespace streamtest
