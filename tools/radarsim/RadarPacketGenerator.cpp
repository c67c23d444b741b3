/*
 * Builds numbered radar packets and lines them up with injected faults. The two expected...
 * functions compute the values, fillPacket() writes them into a packet, and
 * PacketGenerator::next() picks what follows: a pending repeat, then a pending wrong-length
 * datagram, then a fresh packet. Returned pointers refer to the generator's own buffers, which
 * later calls overwrite, so a datagram has to be used before next() is called again.
 */
#include "RadarPacketGenerator.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "EchoSamples.hpp"

namespace radarsim {

std::int16_t expectedSample(std::uint32_t sequenceNumber, std::size_t index) {
    // Packet 5 starts at 5 * 13856 = 69280, which the mask reduces to 3744. Values from 32768 up
    // come out negative, so 40000 reads as -25536.
    const std::uint64_t counter = std::uint64_t(sequenceNumber) * corvid::sdr::PacketLenInt16s + index;
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(counter & 0xFFFFu));
}

Navigation expectedNavigation(std::uint32_t n) {
    Navigation nav;
    nav.yaw = static_cast<float>(static_cast<double>(n % 3600) / 10.0);
    nav.elevation = static_cast<float>(static_cast<double>(n % 1000) / 100.0 - 5.0);
    nav.latitude = static_cast<float>(40.0 + static_cast<double>(n % 10000) * 1e-5);
    nav.longitude = static_cast<float>(-105.0 - static_cast<double>(n % 10000) * 1e-5);
    // Time advances 50000 ns per packet, which is a stream of 20000 packets a second.
    nav.systimenanos = 1700000000000000000ull + std::uint64_t(n) * 50000u;
    return nav;
}

void fillPacket(corvid::sdr::TarnPacket& packet, std::uint32_t n, SampleMode mode, const EchoGenerator* echoes) {
    // Clears padding and the fields not set below, which would otherwise keep whatever the buffer
    // held before.
    std::memset(static_cast<void*>(&packet), 0, sizeof packet);
    const Navigation nav = expectedNavigation(n);
    packet.header.syncWord = 0xCAFEBEEF;
    packet.header.sequenceNumber = n;
    packet.header.subSequenceExpected = 1;
    packet.header.subSequenceNumber = 0;
    packet.header.totalByteCount = corvid::sdr::TarnPacketBytes;
    packet.header.timestamp = nav.systimenanos;
    std::memcpy(packet.header.state, "RUN ", 4);
    packet.imudata.hasFix = 1;
    packet.imudata.isStable = 1;
    packet.imudata.gpstime = nav.systimenanos / 1000;
    packet.imudata.startticks = n;
    packet.imudata.systimenanos = nav.systimenanos;
    packet.imudata.ypr[0] = nav.yaw;
    packet.imudata.ypr[1] = nav.elevation;
    packet.imudata.lle[0] = nav.latitude;
    packet.imudata.lle[1] = nav.longitude;
    switch (mode) {
        case SampleMode::Counting:
            for (std::size_t i = 0; i < corvid::sdr::PacketLenInt16s; ++i) packet.data[i] = expectedSample(n, i);
            break;
        case SampleMode::Echoes:
            if (!echoes) throw std::invalid_argument("radarsim: echo samples need an EchoGenerator");
            static_assert(EchoPacketSamples == corvid::sdr::PacketLenInt16s, "one packet of echoes");
            echoes->fill(n, packet.data);
            break;
    }
}

PacketGenerator::PacketGenerator(const Schedule& schedule)
    : schedule_(schedule),
      packet_(new corvid::sdr::TarnPacket),
      echoes_(schedule.mode == SampleMode::Echoes ? std::make_shared<const EchoGenerator>() : nullptr),
      wrongLength_(schedule.badLength),
      nextSeq_(schedule.firstSeq) {}

Datagram PacketGenerator::next() {
    const std::uint32_t current = packet_->header.sequenceNumber;
    // When both faults fall due on one packet the repeat goes first, and wrongLengthPending()
    // relies on that order. A repeat leaves fresh_ alone, so it does not shift the fault periods.
    if (repeatPending_) {
        repeatPending_ = false;
        ++packets_;
        return {packet_.get(), sizeof *packet_, true, current};
    }
    if (wrongLengthPending_) {
        wrongLengthPending_ = false;
        // The bytes of the packet before, cut short or padded with zeros.
        const std::size_t kept = std::min(wrongLength_.size(), sizeof *packet_);
        std::memcpy(wrongLength_.data(), packet_.get(), kept);
        return {wrongLength_.data(), wrongLength_.size(), false, current};
    }
    const std::uint32_t n = nextSeq_;
    fillPacket(*packet_, n, schedule_.mode, echoes_.get());
    ++packets_;
    ++fresh_;
    nextSeq_ = n + 1;  // wraps from 4294967295 to 0 as the radar's counter does
    // With gapEvery 3 and gapSize 2 from number 0, the stream runs 0, 1, 2, 5, 6, 7, 10.
    if (schedule_.gapEvery && fresh_ % schedule_.gapEvery == 0) nextSeq_ += schedule_.gapSize;
    if (schedule_.repeatEvery && fresh_ % schedule_.repeatEvery == 0) repeatPending_ = true;
    if (schedule_.badLengthEvery && fresh_ % schedule_.badLengthEvery == 0) wrongLengthPending_ = true;
    return {packet_.get(), sizeof *packet_, true, n};
}

}  // namespace radarsim
