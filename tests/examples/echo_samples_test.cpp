// The radar simulator's synthetic echoes: a Doppler FFT over one CIP finds every target
// where the scene puts it, and the samples carry what a receiver needs to count losses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

#include "EchoSamples.hpp"

namespace {

constexpr std::size_t PrisPerCip = 160;
constexpr std::size_t PacketsPerCip = PrisPerCip / radarsim::EchoPrisPerPacket;

// One UAS CIP's samples, starting at packet `firstPacket`: 160 PRIs one after the other.
std::vector<std::int16_t> cipSamples(const radarsim::EchoGenerator& generator, std::uint64_t firstPacket) {
    std::vector<std::int16_t> samples(PacketsPerCip * radarsim::EchoPacketSamples);
    for (std::size_t n = 0; n < PacketsPerCip; ++n)
        generator.fill(firstPacket + n, samples.data() + n * radarsim::EchoPacketSamples);
    return samples;
}

// |DFT| over the 160 PRIs at one range bin, one value per Doppler bin.
std::vector<double> dopplerSpectrum(const std::vector<std::int16_t>& cip, std::size_t rangeBin) {
    const double pi = std::acos(-1.0);
    std::vector<double> magnitude(PrisPerCip);
    for (std::size_t k = 0; k < PrisPerCip; ++k) {
        std::complex<double> sum = 0;
        for (std::size_t p = 0; p < PrisPerCip; ++p)
            sum += double(cip[p * radarsim::EchoRangeBins + rangeBin]) *
                   std::polar(1.0, -2 * pi * double(k * p) / double(PrisPerCip));
        magnitude[k] = std::abs(sum);
    }
    return magnitude;
}

double median(std::vector<double> values) {
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

TEST(EchoSamples, DopplerFftShowsEveryTargetOfTheDemoSceneAtItsShift) {
    const radarsim::EchoGenerator generator;
    // A CIP far from the start, so that the phase reduction of large PRI indices is used.
    const auto cip = cipSamples(generator, 3'000'000'000ull);
    for (const radarsim::PointTarget& target : generator.scene().targets) {
        SCOPED_TRACE(testing::Message() << "target at bin " << target.rangeBin);
        const auto spectrum = dopplerSpectrum(cip, std::size_t(target.rangeBin));
        const auto peak = std::size_t(std::max_element(spectrum.begin(), spectrum.end()) - spectrum.begin());
        const auto expected = std::size_t(std::lround(target.dopplerPerPri * PrisPerCip));
        // Real samples: the line shows at +f and at its mirror -f.
        EXPECT_TRUE(peak == expected || peak == (PrisPerCip - expected) % PrisPerCip) << "peak at " << peak;
        EXPECT_GT(20 * std::log10(spectrum[peak] / median(spectrum)), 20.0);
    }
}

TEST(EchoSamples, RangeBinsWithoutTargetsHoldOnlyNoiseOfTheSceneLevel) {
    const radarsim::EchoGenerator generator;
    const auto cip = cipSamples(generator, 7);
    double sumOfSquares = 0;
    std::size_t count = 0;
    for (std::size_t p = 0; p < PrisPerCip; ++p)
        for (std::size_t bin = 2500; bin < 3000; ++bin, ++count) {
            const double v = cip[p * radarsim::EchoRangeBins + bin];
            sumOfSquares += v * v;
        }
    EXPECT_NEAR(std::sqrt(sumOfSquares / double(count)), generator.scene().noiseRms, 0.1 * generator.scene().noiseRms);
    // Noise must change from PRI to PRI, or it would pile up at zero Doppler.
    const auto spectrum = dopplerSpectrum(cip, 2700);
    EXPECT_LT(spectrum[0], 8 * median(spectrum));
}

TEST(EchoSamples, EveryPriCarriesItsIndexInItsFirstTwoBins) {
    const radarsim::EchoGenerator generator;
    std::vector<std::int16_t> packet(radarsim::EchoPacketSamples);
    for (const std::uint64_t n : {0ull, 1ull, 0x12345ull, 0x7FFFFFFFull, 0x80000000ull}) {
        SCOPED_TRACE(testing::Message() << "packet " << n);
        generator.fill(n, packet.data());
        EXPECT_EQ(radarsim::priIndexOf(packet.data()), std::uint32_t(2 * n));
        EXPECT_EQ(radarsim::priIndexOf(packet.data() + radarsim::EchoRangeBins), std::uint32_t(2 * n + 1));
    }
}

TEST(EchoSamples, APacketDependsOnlyOnTheSceneAndItsNumber) {
    std::vector<std::int16_t> first(radarsim::EchoPacketSamples), again(radarsim::EchoPacketSamples);
    radarsim::EchoGenerator(radarsim::demoEchoScene()).fill(42, first.data());
    radarsim::EchoGenerator(radarsim::demoEchoScene()).fill(42, again.data());
    EXPECT_EQ(first, again);

    radarsim::EchoScene reseeded = radarsim::demoEchoScene();
    reseeded.seed = 2;
    radarsim::EchoGenerator(reseeded).fill(42, again.data());
    EXPECT_NE(first, again);
    radarsim::EchoGenerator(radarsim::demoEchoScene()).fill(43, again.data());
    EXPECT_NE(first, again);
}

TEST(EchoSamples, TargetsTooStrongForInt16SaturateAndTargetsNearBinZeroLeaveTheCounterAlone) {
    radarsim::EchoScene scene;
    scene.targets = {{1.0, 0.0, 1e6}, {4000.0, 0.0, 1e6}};
    scene.ifCyclesPerBin = 0;
    std::vector<std::int16_t> packet(radarsim::EchoPacketSamples);
    radarsim::EchoGenerator(scene).fill(5, packet.data());
    EXPECT_EQ(packet[4000], 32767);
    EXPECT_EQ(radarsim::priIndexOf(packet.data()), 10u);
    EXPECT_EQ(packet[2], 32767);  // the near target's response still reaches bin 2
}

}  // namespace
