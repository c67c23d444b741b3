/*
 * Turns the frames of a capture back into datagrams and hands those for one port to a send
 * callback, each at its due time. One UdpFrames object sees every frame read and decides whether
 * it completes a datagram, is held or is skipped. The running counts also steer the loop: they set
 * the limit and each datagram's place in a fixed rate, and skipSummary words them afterwards.
 */
#include "CaptureReplay.hpp"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "UdpFrames.hpp"

namespace radarsim {

namespace {

using Clock = std::chrono::steady_clock;

// 100 ms: the longest a stop request waits while a wait for the next datagram lasts (a
// capture may hold minutes of silence between two packets).
constexpr auto StopCheck = std::chrono::milliseconds(100);

// Sleeps until `due`, in slices so a stop request ends it; false when stopped.
bool waitUntil(Clock::time_point due, const std::function<bool()>& stopRequested) {
    // With 250 ms to go this sleeps 100, 100 and 50 ms, asking for a stop before each slice. A
    // `due` already past skips the loop, but the last line still asks once, so an unpaced replay
    // can be stopped too.
    while (Clock::now() < due) {
        if (stopRequested()) return false;
        std::this_thread::sleep_until(std::min(due, Clock::now() + StopCheck));
    }
    return !stopRequested();
}

// The line for the first skipped frame of its kind.
void logSkip(std::FILE* log, std::uint64_t number, const UdpFrames::Outcome& o, const CapturedFrame& frame,
             std::uint16_t port) {
    const auto n = static_cast<unsigned long long>(number);
    switch (o.fate) {
    case FrameFate::OtherPort:
        std::fprintf(log, "radarsim: frame %llu skipped: UDP to port %u, not %u", n, o.port, port);
        break;
    case FrameFate::NotUdp: std::fprintf(log, "radarsim: frame %llu skipped: not UDP", n); break;
    case FrameFate::Truncated:
        std::fprintf(log, "radarsim: frame %llu skipped: truncated, %zu of its %zu bytes captured", n, frame.captured,
                     frame.wire);
        break;
    case FrameFate::Damaged:
        std::fprintf(log, "radarsim: frame %llu skipped: damaged headers (%zu bytes)", n, frame.captured);
        break;
    // ForeignLink ends here: replayCapture has already reported the link type, and returning
    // avoids printing the shared line ending below on its own.
    default: return;
    }
    std::fputs("; later ones of this kind are only counted\n", log);
}

}  // namespace

ReplayCounts replayCapture(CaptureFile& capture, const ReplaySettings& settings, const SendDatagram& send,
                           const std::function<bool()>& stopRequested, std::FILE* log) {
    ReplayCounts counts;
    UdpFrames frames(capture.linkType(), settings.capturePort);
    if (!UdpFrames::knowsLinkType(capture.linkType()) && log)
        std::fprintf(log, "radarsim: the capture's link type %s is not one radarsim reads (Ethernet, Linux "
                          "cooked, raw IP, loopback): no frame can be replayed\n",
                     capture.linkTypeName().c_str());
    // Indexed by the fate's numeric value, so no fate that gets logged may have a value above
    // ForeignLink.
    std::vector<bool> logged(static_cast<std::size_t>(FrameFate::ForeignLink) + 1, false);
    const Clock::time_point start = Clock::now();
    std::int64_t firstTimestamp = 0;
    CapturedFrame frame;
    // Failed sends use up the count too: with a count of 10, 8 sent and 2 failed end the replay.
    // The limit is tested before the next read, so reaching it leaves `complete` false even on the
    // last frame.
    while (!(settings.count && counts.sent + counts.sendFailed >= settings.count)) {
        if (!capture.next(frame)) {
            counts.complete = true;
            break;
        }
        ++counts.frames;
        const UdpFrames::Outcome o = frames.take(frame);
        switch (o.fate) {
        // `continue` goes on with the while loop, whereas `break` only leaves the switch. A held
        // frame is therefore neither logged nor counted as skipped at this point.
        case FrameFate::Held: continue;
        case FrameFate::Datagram: break;
        case FrameFate::OtherPort: counts.otherPort += o.frames; break;
        case FrameFate::NotUdp: counts.notUdp += o.frames; break;
        case FrameFate::Truncated: counts.truncated += o.frames; break;
        case FrameFate::Damaged: counts.damaged += o.frames; break;
        case FrameFate::ForeignLink: counts.foreignLink += o.frames; break;
        }
        if (o.fate != FrameFate::Datagram) {
            const auto kind = static_cast<std::size_t>(o.fate);
            if (log && !logged[kind]) logSkip(log, counts.frames, o, frame, settings.capturePort);
            logged[kind] = true;
            continue;
        }
        const std::uint64_t index = counts.sent + counts.sendFailed;
        // Captured time starts at the first datagram, not the first frame, so skipped frames ahead
        // of it cause no delay.
        if (index == 0) firstTimestamp = frame.nanoseconds;
        Clock::time_point due = start;
        if (settings.pace == ReplayPace::Captured) {
            // A timestamp before the first one (captures merged out of order) is due at once.
            due += std::chrono::nanoseconds(std::max<std::int64_t>(0, frame.nanoseconds - firstTimestamp));
        } else if (settings.pace == ReplayPace::Rate && settings.rate > 0) {
            // Counted from `start` rather than from the previous send, so one late datagram does
            // not delay the rest: at 50 per second, index 10 is due 200 ms after `start`.
            due += std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(static_cast<double>(index) / settings.rate));
        }
        if (!waitUntil(due, stopRequested)) break;  // this one read, not sent
        if (send(o.payload, o.length)) {
            ++counts.sent;
            counts.bytes += o.length;
        } else {
            ++counts.sendFailed;
        }
    }
    // Fragments still held when the replay ended early may have been completed later on.
    counts.incomplete = frames.abandonedFrames() + (counts.complete ? frames.heldFrames() : 0);
    return counts;
}

std::string skipSummary(const ReplayCounts& c) {
    if (c.skipped() == 0) return "no frames skipped";
    std::string text = std::to_string(c.skipped()) + (c.skipped() == 1 ? " frame" : " frames") + " skipped:";
    // These must stay the same counts that skipped() adds up, or the parts would not match the
    // total.
    const struct {
        std::uint64_t count;
        const char* what;
    } parts[] = {
        {c.otherPort, "UDP to other ports"},
        {c.notUdp, "not UDP"},
        {c.truncated, "truncated (captured length short of the wire length)"},
        {c.incomplete, "IP fragments whose datagram the capture does not complete"},
        {c.damaged, "damaged headers"},
        {c.foreignLink, "of a link type radarsim does not read"},
    };
    // Only the first part follows the colon directly: 5 and 1 give "6 frames skipped: 5 UDP to
    // other ports, 1 damaged headers".
    const char* separator = " ";
    for (const auto& part : parts) {
        if (!part.count) continue;
        text += separator + std::to_string(part.count) + " " + part.what;
        separator = ", ";
    }
    return text;
}

}  // namespace radarsim
