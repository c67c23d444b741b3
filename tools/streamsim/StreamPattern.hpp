// The simulated radar stream: PRIs of one mode laid end to end, each carrying its zero marker
// where the module's PRI request expects it, every other sample non-zero and a function of
// (PRI number, sample index), so a receiver can check each sample it gets.
//
// Layout of stream sample g (g counts from the first sample sent):
//   g < offset       filler, never zero
//   otherwise        PRI p = (g - offset) / L, index i = (g - offset) % L; zero inside the
//                    marker, else sampleValue(p, i)
// UAS (L = 6672): zeros at i = 16..31, so the marker block's first sample lies 6656 samples
// before the next PRI. Datagrams hold 4096 = 256 x 16 samples and 6672 = 417 x 16, so the
// block is aligned within its datagram exactly when offset is a multiple of 16.
// Weather (L = 16996): zeros at i = 5..8; the 4th zero lies 16988 samples before the next PRI.
//
// With echoes (streamsim --echoes) the samples outside the marker are radar echoes in place
// of the ramp: the scene of radarsim --echoes (four targets over noise) drawn into PRIs of
// the mode's length, index i of PRI p being range bin i of PRI p, so a range-Doppler map
// of a CIP shows the targets. An echo sample that comes out 0 is sent as 1: no zero stands
// outside a marker, so the echoes never make a false marker (a UAS block of 16 zeros, four
// zeros in a row in weather mode) nor add to the marker search's zero count.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "EchoSamples.hpp"

namespace streamsim {

enum class Mode { Uas, Wx };

struct Layout {
    std::int32_t priLength;
    std::int32_t markerFirst;   // first zero's index within a PRI
    std::int32_t markerLength;  // number of zeros
};

Layout layoutOf(Mode mode);
bool parseMode(const std::string& text, Mode& mode);

// The sample at index i of PRI p outside the marker: 1 + (p * 7919 + i) mod 65535, never 0.
std::uint16_t sampleValue(std::int64_t pri, std::int32_t index);
// The value of a sample of PRI p at index i, marker zeros included.
std::uint16_t priSample(Mode mode, std::int64_t pri, std::int32_t index);

// The scene of radarsim --echoes (radarsim::demoEchoScene) in PRIs of the mode's length,
// without radarsim's PRI counter in bins 0 and 1.
radarsim::EchoScene streamEchoScene(Mode mode);

class StreamGenerator {
public:
    // The counting ramp.
    StreamGenerator(Mode mode, std::int64_t offset) : mode_(mode), layout_(layoutOf(mode)), offset_(offset) {}
    // The echoes of `echoes`, whose scene must have the mode's PRI length (streamEchoScene;
    // std::invalid_argument otherwise).
    StreamGenerator(Mode mode, std::int64_t offset, std::shared_ptr<const radarsim::EchoGenerator> echoes);
    // Stream sample g. With echoes it keeps the samples of the last PRI it drew: one
    // generator is for one thread.
    std::uint16_t sample(std::int64_t g) const;
    // Writes the next `count` samples (one datagram: 4096) and moves on.
    void fill(std::uint16_t* samples, std::int32_t count);
    std::int64_t position() const { return position_; }

private:
    Mode mode_;
    Layout layout_;
    std::int64_t offset_;
    std::int64_t position_ = 0;
    std::shared_ptr<const radarsim::EchoGenerator> echoes_;
    mutable std::vector<std::int16_t> echoPri_;  // the samples of PRI echoPriNumber_
    mutable std::int64_t echoPriNumber_ = -1;
};

}  // namespace streamsim
