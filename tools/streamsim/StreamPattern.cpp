/*
 * Turns a stream position into a sample: filler before the offset, then a PRI number and index by
 * division, which select a marker zero, a ramp value or an echo. Successive fill() calls continue
 * from the stored position, so PRIs run unbroken across buffers. The ramp and the echoes share one
 * layout, which is why the echo scene must match its PRI length.
 */
#include "StreamPattern.hpp"

#include <stdexcept>
#include <utility>

namespace streamsim {

Layout layoutOf(Mode mode) {
    return mode == Mode::Uas ? Layout{6672, 16, 16} : Layout{16996, 5, 4};
}

bool parseMode(const std::string& text, Mode& mode) {
    if (text == "uas") mode = Mode::Uas;
    else if (text == "wx") mode = Mode::Wx;
    else return false;
    return true;
}

// The remainder is 0 to 65534 and the added 1 keeps it off zero; PRI 9, index 0 wraps: 71271 mod
// 65535 is 5736, giving 5737.
std::uint16_t sampleValue(std::int64_t pri, std::int32_t index) {
    // 7919 is prime to 65535, so index 0 alone tells PRIs apart over 65535 of them.
    return static_cast<std::uint16_t>(1 + (pri * 7919 + index) % 65535);
}

std::uint16_t priSample(Mode mode, std::int64_t pri, std::int32_t index) {
    const Layout layout = layoutOf(mode);
    if (index >= layout.markerFirst && index < layout.markerFirst + layout.markerLength) return 0;
    return sampleValue(pri, index);
}

radarsim::EchoScene streamEchoScene(Mode mode) {
    radarsim::EchoScene scene = radarsim::demoEchoScene();
    scene.rangeBins = static_cast<std::size_t>(layoutOf(mode).priLength);
    scene.priCounter = false;
    return scene;
}

StreamGenerator::StreamGenerator(Mode mode, std::int64_t offset, std::shared_ptr<const radarsim::EchoGenerator> echoes)
    : StreamGenerator(mode, offset) {
    // The delegated constructor has already set layout_, and the null test must come before
    // scene() is called.
    if (!echoes || echoes->scene().rangeBins != static_cast<std::size_t>(layout_.priLength))
        throw std::invalid_argument("streamsim: the echo scene's PRI length is not the mode's");
    echoes_ = std::move(echoes);
    echoPri_.resize(static_cast<std::size_t>(layout_.priLength));
}

std::uint16_t StreamGenerator::sample(std::int64_t g) const {
    if (g < offset_) return static_cast<std::uint16_t>(40000 + g % 1000);
    const std::int64_t s = g - offset_;
    const std::int64_t pri = s / layout_.priLength;
    const auto index = static_cast<std::int32_t>(s % layout_.priLength);
    if (!echoes_) return priSample(mode_, pri, index);
    if (index >= layout_.markerFirst && index < layout_.markerFirst + layout_.markerLength) return 0;
    // The initial -1 matches no PRI, so the first echo sample draws one; reading in order then
    // draws each PRI once, while jumping between PRIs redraws.
    if (pri != echoPriNumber_) {
        echoes_->fillPri(static_cast<std::uint64_t>(pri), echoPri_.data());
        echoPriNumber_ = pri;
    }
    const auto value = static_cast<std::uint16_t>(echoPri_[static_cast<std::size_t>(index)]);
    return value == 0 ? 1 : value;
}

void StreamGenerator::fill(std::uint16_t* samples, std::int32_t count) {
    for (std::int32_t k = 0; k < count; ++k) samples[k] = sample(position_ + k);
    position_ += count;
}

}  // namespace streamsim
