// radarsim --replay: sends the UDP payloads a capture holds for one port, paced as they
// were captured, at a fixed rate, or as fast as possible, and counts every frame it skips.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "CaptureFile.hpp"

namespace radarsim {

enum class ReplayPace { Captured, Rate, AsFastAsPossible };

struct ReplaySettings {
    std::uint16_t capturePort = 13251;  // destination port of the datagrams taken from the capture
    ReplayPace pace = ReplayPace::Captured;
    double rate = 0;                    // datagrams per second (ReplayPace::Rate)
    std::uint64_t count = 0;            // at most this many datagrams; 0: all
};

// What became of the frames read. The skip counts are frames; `sent` and `sendFailed` are
// datagrams (a reassembled one stands for all its fragments).
struct ReplayCounts {
    std::uint64_t frames = 0;  // frames read
    bool complete = false;     // the whole capture was read (not ended by count or stop)
    std::uint64_t sent = 0, sendFailed = 0, bytes = 0;
    std::uint64_t otherPort = 0, notUdp = 0, truncated = 0, incomplete = 0, damaged = 0, foreignLink = 0;
    std::uint64_t skipped() const { return otherPort + notUdp + truncated + incomplete + damaged + foreignLink; }
};

// Sends one datagram; false when it could not be sent.
using SendDatagram = std::function<bool(const std::uint8_t* bytes, std::size_t length)>;

// Runs on the calling thread until the capture ends, `settings.count` datagrams are sent, or
// `stopRequested` returns true (it is asked at least every 100 ms while a wait lasts). Waits
// only for the pace it was given. Writes the first frame of each kind it skips to `log`
// (later ones are only counted). Never throws for the capture's contents.
ReplayCounts replayCapture(CaptureFile& capture, const ReplaySettings& settings, const SendDatagram& send,
                           const std::function<bool()>& stopRequested, std::FILE* log);

// "12 frames skipped: 5 UDP to other ports, 7 truncated ..." (only the counts that are not 0);
// "no frames skipped" when there were none.
std::string skipSummary(const ReplayCounts& counts);

}  // namespace radarsim
