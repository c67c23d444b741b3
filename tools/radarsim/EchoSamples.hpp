// Synthetic radar echoes for the samples of a radar packet: a few point targets at chosen
// ranges and Doppler shifts over noise, so that an FFT over the 160 PRIs of a UAS CIP at
// each range bin shows them.
//
// What the default scene (demoEchoScene) draws, per PRI of 6928 range bins:
//   bin  900  Doppler  0     cycles/PRI  amplitude 3000  (stationary clutter: a mast)
//   bin 1800  Doppler +0.1   cycles/PRI  amplitude 2000  (a slow drone)
//   bin 3500  Doppler +0.25  cycles/PRI  amplitude 1500  (a faster one)
//   bin 5200  Doppler +0.4   cycles/PRI  amplitude 1000  (a far, fast one)
// over Gaussian-like noise of RMS 300 counts. Each target spreads over about 150
// range bins (a Gaussian range response, sigma 24 bins: an extended target, so that it
// stays visible in a picture of all 6928 bins a few hundred pixels tall). The Doppler shifts sit on FFT bins of a
// 160-PRI CIP (0.1 = 16/160, 0.25 = 40/160, 0.4 = 64/160), so each target is one sharp
// line. The samples are real-valued, so the FFT over PRIs shows every moving target at
// +f and -f (the mirror image of a real signal), the clutter at 0.
//
// Sample of PRI p at range bin b (b >= 2):
//   sum over targets of  amplitude * exp(-(b - range)^2 / (2 sigma^2))
//                        * cos(2 pi (doppler * p + ifCyclesPerBin * b))
//   + noise(seed, p, b), rounded and clamped to int16.
// Range bins 0 and 1 of every PRI carry the PRI index p (low and high 16 bits, as int16
// bit patterns), so that a receiver can count lost PRIs from the samples alone. Packet n
// holds PRIs 2n and 2n + 1.
//
// The PRI length is the scene's (rangeBins: 6928 for radar packets, the default); the
// stream simulator draws the same scene into PRIs of its own length (tools/streamsim), with
// the PRI counter off (priCounter false: bins 0 and 1 then hold echo and noise too).
//
// Deterministic: the samples of packet n depend only on the scene (seed included) and n,
// so a receiver can rebuild any packet to compare. Thread safety: fill() is const and
// touches no shared state; one generator may serve several threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace radarsim {

constexpr std::size_t EchoRangeBins = 6928;                              // samples in one PRI
constexpr std::size_t EchoPrisPerPacket = 2;
constexpr std::size_t EchoPacketSamples = EchoPrisPerPacket * EchoRangeBins;  // 13856
constexpr std::size_t PriCounterBins = 2;  // bins 0 and 1 hold the PRI index

struct PointTarget {
    double rangeBin;       // centre of the echo, in samples after the PRI start
    double dopplerPerPri;  // phase advance from one PRI to the next, in cycles (-0.5 .. 0.5)
    double amplitude;      // peak amplitude in counts
};

struct EchoScene {
    std::vector<PointTarget> targets;
    double noiseRms = 300;           // counts
    double rangeSigmaBins = 1.5;     // width of a target's range response
    double ifCyclesPerBin = 0.125;   // phase step along range (a real-sampled IF)
    std::uint64_t seed = 1;
    std::size_t rangeBins = EchoRangeBins;  // samples in one PRI
    bool priCounter = true;                 // bins 0 and 1 carry the PRI index
};

// The scene described at the top of this file.
EchoScene demoEchoScene();

class EchoGenerator {
public:
    // Precomputes the targets' range responses and a noise table; allocates only here.
    // Targets whose response would reach bins 0 and 1 are clipped away from them when they
    // carry the PRI counter.
    explicit EchoGenerator(EchoScene scene = demoEchoScene());

    // Writes the samples of packet `packetNumber` (PRIs 2n and 2n + 1, EchoPacketSamples
    // with the default PRI length) to `samples`. Never allocates, never throws.
    void fill(std::uint64_t packetNumber, std::int16_t* samples) const;

    // Writes the scene's rangeBins samples of PRI `priIndex` to `samples`.
    void fillPri(std::uint64_t priIndex, std::int16_t* samples) const;

    const EchoScene& scene() const { return scene_; }

private:
    struct Tap {  // one range bin of one target's response
        std::uint32_t bin;
        double gain;        // amplitude times the range response
        double ifPhase;     // ifCyclesPerBin * bin, in cycles
        double doppler;
    };

    EchoScene scene_;
    std::vector<Tap> taps_;
    std::size_t firstEchoBin_;  // PriCounterBins with the counter, else 0
    std::vector<float> noise_;  // NoiseTableLength + rangeBins values, read in PRI-long runs
};

// The PRI index carried in bins 0 and 1 of one PRI's samples (low 32 bits of it).
std::uint32_t priIndexOf(const std::int16_t* priSamples);

}  // namespace radarsim
