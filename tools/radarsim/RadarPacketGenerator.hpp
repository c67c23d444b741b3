// Radar packets as our simulator sends them, and what a receiver should find in them.
// Samples count through the stream: sample i of packet n is (n * 13856 + i) mod 65536 as
// int16, so every sample of a PRI or CIP names the packet and position it came from (up to
// a period of 2048 packets), and a weather stream cut without a gap is a plain ramp.
// Navigation values follow the sequence number in a known way (expectedNavigation).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "korv_radar_8chan/tarnpacket.hpp"

namespace radarsim {

class EchoGenerator;

// How the samples are made. Counting is the verifiable ramp; Echoes are synthetic point
// targets over noise (EchoSamples.hpp, demoEchoScene), for pictures that look like radar.
enum class SampleMode { Counting, Echoes };

struct Navigation {
    float yaw, elevation, latitude, longitude;
    std::uint64_t systimenanos;
};

// Sample `index` (0..13855) of the packet numbered `sequenceNumber` in Counting mode.
std::int16_t expectedSample(std::uint32_t sequenceNumber, std::size_t index);

// Navigation block of the packet numbered `sequenceNumber`:
//   yaw = mod(n, 3600) / 10, elevation = mod(n, 1000) / 100 - 5,
//   latitude = 40 + mod(n, 10000) * 1e-5, longitude = -105 - mod(n, 10000) * 1e-5
// (computed in double, then rounded to single), systimenanos = 1.7e18 + n * 50000.
Navigation expectedNavigation(std::uint32_t sequenceNumber);

// Writes a whole packet numbered `sequenceNumber`. Echoes mode takes its samples from
// `echoes` (packet n holds PRIs 2n and 2n + 1) and throws std::invalid_argument without one.
void fillPacket(corvid::sdr::TarnPacket& packet, std::uint32_t sequenceNumber, SampleMode mode = SampleMode::Counting,
                const EchoGenerator* echoes = nullptr);

// Which datagrams to send: consecutive numbers from firstSeq, with injected faults.
struct Schedule {
    std::uint32_t firstSeq = 0;
    std::uint64_t gapEvery = 0;        // after every N packets, skip gapSize numbers (0: never)
    std::uint32_t gapSize = 1;
    std::uint64_t repeatEvery = 0;     // after every N packets, send the last one again (0: never)
    std::uint64_t badLengthEvery = 0;  // after every N packets, one datagram of badLength bytes (0: never)
    std::size_t badLength = corvid::sdr::TarnPacketBytes - 1;
    SampleMode mode = SampleMode::Counting;
};

struct Datagram {
    const void* bytes;
    std::size_t length;
    bool isPacket;                // false for a wrong-length datagram
    std::uint32_t sequenceNumber;  // of the packet (or of the packet before a wrong-length one)
};

// Produces the datagrams of a schedule one after another. Allocates only when built.
class PacketGenerator {
public:
    explicit PacketGenerator(const Schedule& schedule);
    Datagram next();
    std::uint64_t packetsMade() const { return packets_; }
    // True when the next datagram is the wrong-length one that follows the last packet.
    bool wrongLengthPending() const { return wrongLengthPending_ && !repeatPending_; }

private:
    Schedule schedule_;
    std::unique_ptr<corvid::sdr::TarnPacket> packet_;
    std::shared_ptr<const EchoGenerator> echoes_;  // Echoes mode only
    std::vector<unsigned char> wrongLength_;
    std::uint32_t nextSeq_;
    std::uint64_t packets_ = 0;  // packets handed out, repeats included
    std::uint64_t fresh_ = 0;    // distinct packets made
    bool repeatPending_ = false;
    bool wrongLengthPending_ = false;
};

}  // namespace radarsim
