#include "EchoSamples.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace radarsim {

namespace {

constexpr double TwoPi = 6.283185307179586476925286766559;
// Noise comes from a table read in PRI-long runs at a pseudo-random offset per PRI: the
// noise at one range bin is then independent from PRI to PRI (what the Doppler FFT sees)
// at the cost of one table look-up per sample instead of a random draw.
constexpr std::size_t NoiseTableLength = 1 << 16;
// A target's response is cut where it falls below exp(-12.5), about 4e-6 of its peak.
constexpr double ResponseReachSigmas = 5.0;

std::uint64_t splitmix64(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

std::int16_t clampToInt16(double value) {
    const double rounded = std::nearbyint(value);
    return static_cast<std::int16_t>(std::clamp(rounded, -32768.0, 32767.0));
}

}  // namespace

EchoScene demoEchoScene() {
    EchoScene scene;
    scene.targets = {
        {900.0, 0.0, 3000.0},
        {1800.0, 0.1, 2000.0},
        {3500.0, 0.25, 1500.0},
        {5200.0, 0.4, 1000.0},
    };
    // Several picture rows tall at 16 bins per row; still far narrower than the spacing.
    scene.rangeSigmaBins = 24;
    return scene;
}

EchoGenerator::EchoGenerator(EchoScene scene)
    : scene_(std::move(scene)), firstEchoBin_(scene_.priCounter ? PriCounterBins : 0) {
    if (scene_.rangeBins <= firstEchoBin_) scene_.rangeBins = firstEchoBin_ + 1;
    const double sigma = scene_.rangeSigmaBins > 0 ? scene_.rangeSigmaBins : 1.0;
    const double reach = ResponseReachSigmas * sigma;
    for (const PointTarget& target : scene_.targets) {
        const double first = std::max(std::ceil(target.rangeBin - reach), double(firstEchoBin_));
        const double last = std::min(std::floor(target.rangeBin + reach), double(scene_.rangeBins - 1));
        for (double bin = first; bin <= last; bin += 1.0) {
            const double offset = (bin - target.rangeBin) / sigma;
            const double ifPhase = scene_.ifCyclesPerBin * bin;
            taps_.push_back({static_cast<std::uint32_t>(bin), target.amplitude * std::exp(-0.5 * offset * offset),
                             ifPhase - std::floor(ifPhase), target.dopplerPerPri});
        }
    }
    std::stable_sort(taps_.begin(), taps_.end(), [](const Tap& a, const Tap& b) { return a.bin < b.bin; });

    // The sum of four uniforms on (-0.5, 0.5) has variance 1/3: close enough to Gaussian
    // for a noise floor, and cheap.
    noise_.resize(NoiseTableLength + scene_.rangeBins);
    std::uint64_t state = scene_.seed;
    const double scale = std::sqrt(3.0) * scene_.noiseRms;
    for (float& value : noise_) {
        const std::uint64_t r = splitmix64(state);
        double sum = 0;
        for (int k = 0; k < 4; ++k) sum += double((r >> (16 * k)) & 0xFFFF) / 65536.0 - 0.5;
        value = static_cast<float>(sum * scale);
    }
}

void EchoGenerator::fillPri(std::uint64_t priIndex, std::int16_t* samples) const {
    std::uint64_t state = scene_.seed ^ (priIndex * 0xD1B54A32D192ED03ull);
    const float* noise = noise_.data() + (splitmix64(state) % NoiseTableLength);

    for (std::size_t bin = firstEchoBin_; bin < scene_.rangeBins; ++bin) samples[bin] = clampToInt16(noise[bin]);
    // taps_ is sorted by bin: the responses of targets close in range add up in one bin.
    for (std::size_t i = 0; i < taps_.size();) {
        const std::uint32_t bin = taps_[i].bin;
        double value = noise[bin];
        for (; i < taps_.size() && taps_[i].bin == bin; ++i) {
            // Reduce the Doppler phase to one cycle first, so that large PRI indices keep
            // full precision.
            const double dopplerCycles = taps_[i].doppler * double(priIndex);
            const double phase = (dopplerCycles - std::floor(dopplerCycles)) + taps_[i].ifPhase;
            value += taps_[i].gain * std::cos(TwoPi * phase);
        }
        samples[bin] = clampToInt16(value);
    }

    if (!scene_.priCounter) return;
    const auto index = static_cast<std::uint32_t>(priIndex);
    samples[0] = static_cast<std::int16_t>(static_cast<std::uint16_t>(index & 0xFFFF));
    samples[1] = static_cast<std::int16_t>(static_cast<std::uint16_t>(index >> 16));
}

void EchoGenerator::fill(std::uint64_t packetNumber, std::int16_t* samples) const {
    for (std::size_t k = 0; k < EchoPrisPerPacket; ++k)
        fillPri(EchoPrisPerPacket * packetNumber + k, samples + k * scene_.rangeBins);
}

std::uint32_t priIndexOf(const std::int16_t* priSamples) {
    const auto low = static_cast<std::uint16_t>(priSamples[0]);
    const auto high = static_cast<std::uint16_t>(priSamples[1]);
    return static_cast<std::uint32_t>(low) | (static_cast<std::uint32_t>(high) << 16);
}

}  // namespace radarsim
