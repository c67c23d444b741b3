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
#pragma once

#include <cstdint>
#include <string>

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

class StreamGenerator {
public:
    StreamGenerator(Mode mode, std::int64_t offset) : mode_(mode), layout_(layoutOf(mode)), offset_(offset) {}
    // Stream sample g.
    std::uint16_t sample(std::int64_t g) const;
    // Writes the next `count` samples (one datagram: 4096) and moves on.
    void fill(std::uint16_t* samples, std::int32_t count);
    std::int64_t position() const { return position_; }

private:
    Mode mode_;
    Layout layout_;
    std::int64_t offset_;
    std::int64_t position_ = 0;
};

}  // namespace streamsim
