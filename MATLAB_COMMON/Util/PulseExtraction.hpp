// The per-datagram steps of the PRI and CIP requests: discard, zero search, skip and fill
// for a PRI, carry and fill for a CIP (one fill for both). They read datagrams from any source with
//   const std::uint16_t* take();  // the next datagram's 4096 samples, null once the wait is over
//   void keepLast();              // the last datagram taken becomes the stream's `pack`
//   void startBudget();           // the wait starts afresh (a step with a budget of its own)
//   StreamPlace at(std::int32_t sample) const;      // a sample's place in the datagram last taken
//   StreamPlace packAt(std::int32_t sample) const;  // a sample's place in `pack`
// so the module runs them on its queue (RequestStream) and the fuzz target on datagrams held
// in memory, through the same code. Templates: the module's loop calls its source directly, with
// no indirection per datagram.
//
// MATLAB thread only (or one fuzzing thread): they touch the stream position and print the
// requests' diagnostic lines on standard output (notes of the module's Messages). They never allocate; the caller's staging
// buffer holds exactly one PRI or CIP.
#pragma once

#include <cstdint>
#include <cstring>

#include "StreamPlace.hpp"
#include "UDPStruct.hpp"
#include "base/Messages.hpp"

namespace corvid {
namespace sdr {
namespace pulsetap {
namespace pulse {

constexpr std::int32_t Samples = static_cast<std::int32_t>(Samples_Per_Datagram);

struct Mode {
    const char* priCommand;
    const char* cipCommand;
    bool weather;
    std::int32_t discardLength;  // three PRIs: lets the stream settle after a pause
    std::int32_t markerToPri;    // reference sample of the marker to the PRI's first sample
    std::int32_t priLength;
    std::int32_t cipLength;
    // A zero search gives up after this many samples without a marker: four PRIs of
    // stream, while a radar that sends markers shows one in every PRI.
    std::int32_t searchLimit;
};

constexpr std::int32_t Discard_Length_UAS = 20016;  // 3 x 6672
constexpr std::int32_t Discard_Length_Wx = 50988;   // 3 x 16996

constexpr Mode Uas{"INIT_PRI_UAS", "GET_UAS_CIP", false, Discard_Length_UAS, 6656, 6672, 1067520, 4 * 6672};
constexpr Mode Wx{"INIT_PRI_WX", "GET_WX_CIP", true, Discard_Length_Wx, 16988, 16996, 2039520, 4 * 16996};

// The UAS marker: one block of 16 samples, aligned to 16 within a datagram, all zero.
constexpr std::int32_t Marker_Block = 16;
// The weather marker: 4 consecutive zero samples anywhere in the stream.
constexpr std::int32_t Marker_Run = 4;

// Where the requests stand in the stream (the module's own state, kept between requests).
struct Position {
    UDPStruct& pack;           // the last datagram a request took
    bool& packHoldsData;       // false until a request has taken a datagram into pack
    std::int32_t& UDP_index;   // first undelivered sample of pack; 4096 = used up
    std::int32_t& bCount;      // running sample count of INIT_PRI_UAS's diagnostics
};

struct Outcome {
    bool gaveUp = false;    // PRI only: no PRI found; nothing filled, the caller's array stays
    bool complete = false;  // the whole PRI or CIP was filled
    bool silent = false;    // the wait for a datagram ran out (the caller reports it)
    std::int32_t filled = 0;  // samples at the front of the staging buffer
    // Where the samples delivered came from (LAST_CIP): valid once `complete`.
    StreamPlace first, last;
    bool markerFound = false;  // a PRI request found its marker
    StreamPlace marker;
};

// bCount is diagnostics only and weather requests never reset it: it wraps instead of
// overflowing after a few thousand of them.
inline void addToCount(std::int32_t& count, std::int32_t samples) {
    count = static_cast<std::int32_t>(static_cast<std::uint32_t>(count) + static_cast<std::uint32_t>(samples));
}

inline void appendSamples(std::uint16_t* staging, std::int32_t& filled, const std::uint16_t* from, std::int32_t count) {
    std::memcpy(staging + filled, from, static_cast<std::size_t>(count) * sizeof(std::uint16_t));
    filled += count;
}

// UAS zero search over one datagram. Returns the first sample of the marker block or -1.
inline std::int32_t findMarkerBlock(const std::uint16_t* samples, std::int32_t& bCount,
                                    const corvid::base::Messages& messages) {
    for (std::int32_t block = 0; block < Samples; block += Marker_Block) {
        std::int32_t zeros = 0;
        while (zeros < Marker_Block && samples[block + zeros] == 0) {
            ++zeros;
            if (zeros >= 5) messages.note(corvid::base::Stream::out, "%d \n", zeros);
        }
        addToCount(bCount, Marker_Block);
        if (zeros == Marker_Block) return block;
    }
    return -1;
}

// Weather zero search over one datagram, with the run carried in from the datagram before.
inline std::int32_t findMarkerRun(const std::uint16_t* samples, std::int32_t& zCount) {
    for (std::int32_t i = 0; i < Samples; ++i) {
        zCount = samples[i] == 0 ? zCount + 1 : 0;
        if (zCount == Marker_Run) return i;
    }
    return -1;
}

// The fill that ends both requests: datagrams into `staging` after the `outcome.filled`
// samples already there, until it holds `length` (complete) or the wait is over (silent).
// A datagram that completes it exactly is the last one taken (nothing waits for one more),
// and the position ends just after the last sample delivered, so the next request never
// repeats one.
template <typename Source>
void fillStaging(Source& stream, std::int32_t length, Position pos, std::uint16_t* staging, Outcome& outcome) {
    while (const std::uint16_t* samples = stream.take()) {
        if (outcome.filled == 0) outcome.first = stream.at(0);
        const std::int32_t missing = length - outcome.filled;
        if (missing > Samples) {
            appendSamples(staging, outcome.filled, samples, Samples);
        } else {
            appendSamples(staging, outcome.filled, samples, missing);
            pos.UDP_index = missing;
            outcome.complete = true;
            outcome.last = stream.at(missing - 1);
            break;
        }
    }
    outcome.silent = !outcome.complete;
}

// The four steps of a PRI request, in order: discard, marker search, skip to the PRI's
// start, fill. Each of the first three says whether the request goes on.

// Drops mode.discardLength samples of stream, so that it settles after a pause. False: the
// wait for a datagram ran out.
template <typename Source>
bool discardSettling(Source& stream, const Mode& mode, Position pos, const corvid::base::Messages& messages) {
    messages.note(corvid::base::Stream::out, "MEX: Discarding data\n");
    std::int32_t data_in_length = 0;
    std::int32_t discards = 0;
    while (data_in_length < mode.discardLength) {
        if (!stream.take()) return false;
        data_in_length += Samples;
        addToCount(pos.bCount, Samples);
        ++discards;
    }
    if (mode.weather) {
        messages.note(corvid::base::Stream::out, "MEX: Found %d discards: %d\n", data_in_length, discards);
        messages.note(corvid::base::Stream::out, "MEX: Looking for zeros\n");
    } else {
        messages.note(corvid::base::Stream::out, "MEX: Looking for zeros: bCount = %X %d %X\n",
                      static_cast<unsigned>(pos.bCount), data_in_length, static_cast<unsigned>(Discard_Length_UAS));
    }
    return true;
}

// The zero search: the marker's reference sample in the datagram last taken, or -1 when
// the request gives up, with `why` (null: the wait for a datagram ran out).
template <typename Source>
std::int32_t findMarker(Source& stream, const Mode& mode, Position pos, const char*& why,
                        const corvid::base::Messages& messages) {
    std::int32_t marker = -1;
    std::int32_t searched = 0;
    std::int32_t zCount = 0;
    while (marker < 0) {
        if (searched >= mode.searchLimit) {
            why = "no zero marker in four PRIs of stream";
            return -1;
        }
        const std::uint16_t* samples = stream.take();
        if (!samples) {
            why = nullptr;
            return -1;
        }
        searched += Samples;
        marker = mode.weather ? findMarkerRun(samples, zCount) : findMarkerBlock(samples, pos.bCount, messages);
    }
    if (mode.weather) {
        messages.note(corvid::base::Stream::out, "MEX: Found %d Zeros\n", Marker_Run);
    } else {
        messages.note(corvid::base::Stream::out, "MEX: Found %d Zeros bCount = %X\n", Marker_Block,
                      2u * static_cast<unsigned>(pos.bCount));
    }
    return marker;
}

// Datagrams up to the one the PRI starts in, mode.markerToPri samples after the marker's
// reference sample (always in a later datagram than the marker's). Returns that datagram,
// with the position at the PRI's first sample; null when the wait for a datagram ran out.
template <typename Source>
const std::uint16_t* skipToPriStart(Source& stream, const Mode& mode, Position pos, std::int32_t marker,
                                    const corvid::base::Messages& messages) {
    // Distance from the marker's reference sample to the last sample of its datagram.
    std::int32_t PRI_index = Samples - 1 - marker;
    addToCount(pos.bCount, Samples - 1 - marker);
    if (mode.weather) messages.note(corvid::base::Stream::out, "MEX: Chuck the next PRI - 32\n");
    const std::uint16_t* current = nullptr;
    for (;;) {
        current = stream.take();
        if (!current) return nullptr;
        const std::int32_t needed = mode.markerToPri - PRI_index;
        if (needed <= Samples) {
            pos.UDP_index = needed - 1;
            PRI_index += needed;
            addToCount(pos.bCount, needed);
            break;
        }
        PRI_index += Samples;
        addToCount(pos.bCount, Samples);
    }
    if (mode.weather) {
        messages.note(corvid::base::Stream::out, "MEX: discarded %d bytes\n", mode.markerToPri);
        messages.note(corvid::base::Stream::out, "MEX: get a PRI\n");
    } else {
        messages.note(corvid::base::Stream::out, "MEX: discarded %d words bCount = %d, %X\n", mode.markerToPri,
                      pos.bCount, 2u * static_cast<unsigned>(pos.bCount));
    }
    return current;
}

// Ends a PRI request without a PRI: no datagram came for the wait (`why` null: silent,
// reported by the caller) or no marker came in the stream (`why`, reported here).
template <typename Source>
Outcome priGivenUp(Source& stream, const Mode& mode, Position pos, const char* why,
                   const corvid::base::Messages& messages) {
    pos.UDP_index = Samples;
    if (why) messages.note(corvid::base::Stream::out, "[pulsetap] %s gave up: %s\n", mode.priCommand, why);
    stream.keepLast();
    Outcome outcome;
    outcome.gaveUp = true;
    outcome.silent = !why;
    return outcome;
}

// INIT_PRI_UAS / INIT_PRI_WX from the discard to the filled PRI; `staging` holds
// mode.priLength samples (those a time-out leaves unfilled stay as they are).
template <typename Source>
Outcome extractPri(Source& stream, const Mode& mode, Position pos, std::uint16_t* staging,
                   const corvid::base::Messages& messages) {
    if (!mode.weather) pos.bCount = 0;
    if (!discardSettling(stream, mode, pos, messages)) return priGivenUp(stream, mode, pos, nullptr, messages);
    const char* why = nullptr;
    const std::int32_t marker = findMarker(stream, mode, pos, why, messages);
    if (marker < 0) return priGivenUp(stream, mode, pos, why, messages);
    const StreamPlace markerPlace = stream.at(marker);
    const std::uint16_t* current = skipToPriStart(stream, mode, pos, marker, messages);
    if (!current) return priGivenUp(stream, mode, pos, nullptr, messages);

    // The rest of the datagram the PRI starts in, then the fill. The weather fill waits
    // with a budget of its own: quiet time before it does not count.
    Outcome outcome;
    outcome.markerFound = true;
    outcome.marker = markerPlace;
    outcome.first = stream.at(pos.UDP_index);
    appendSamples(staging, outcome.filled, current + pos.UDP_index, Samples - pos.UDP_index);
    pos.UDP_index = Samples;
    if (mode.weather) stream.startBudget();
    fillStaging(stream, mode.priLength, pos, staging, outcome);
    if (mode.weather) messages.note(corvid::base::Stream::out, "MEX: got a PRI %d\n", outcome.filled);
    stream.keepLast();
    return outcome;
}

// GET_UAS_CIP / GET_WX_CIP: the rest of `pack`, then datagrams until the CIP is full or the
// wait is over; `staging` holds mode.cipLength samples. Complete or not, the position ends
// just after the last sample delivered: a CIP that a datagram completes exactly is complete
// at once, and after a time-out (with or without datagrams) nothing is delivered twice.
template <typename Source>
Outcome extractCip(Source& stream, const Mode& mode, Position pos, std::uint16_t* staging) {
    Outcome outcome;
    // Before any request has taken a datagram, pack holds nothing received: carry nothing.
    if (pos.packHoldsData && pos.UDP_index < Samples) {
        outcome.first = stream.packAt(pos.UDP_index);
        appendSamples(staging, outcome.filled, pos.pack.data + pos.UDP_index, Samples - pos.UDP_index);
    }
    pos.UDP_index = Samples;
    fillStaging(stream, mode.cipLength, pos, staging, outcome);
    stream.keepLast();
    return outcome;
}

}  // namespace pulse
}  // namespace pulsetap
}  // namespace sdr
}  // namespace corvid
