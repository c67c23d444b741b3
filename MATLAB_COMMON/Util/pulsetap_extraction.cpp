// The four requests that cut PRIs and CIPs out of the raw stream: INIT_PRI_UAS, GET_UAS_CIP,
// INIT_PRI_WX and GET_WX_CIP. A PRI request finds a zero marker and delivers the PRI that
// starts a fixed distance after it; CIP requests go on exactly where the request before
// them stopped, so a PRI followed by CIPs is one unbroken run of the stream.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "RequestStream.hpp"
#include "mexutil/Arguments.hpp"
#include "mexutil/ErrorReporter.hpp"
#include "pulsetap.hpp"

namespace st = pulsetapstate;
namespace md = matlab::data;

namespace {

constexpr std::int32_t Samples = static_cast<std::int32_t>(Samples_Per_Datagram);

struct Mode {
    const char* priCommand;
    const char* cipCommand;
    std::int32_t discardLength;   // three PRIs: lets the stream settle after a pause
    std::int32_t markerToPri;     // reference sample of the marker to the PRI's first sample
    std::int32_t priLength;
    std::int32_t cipLength;
    // A zero search gives up after this many samples without a marker: four PRIs of
    // stream, while a radar that sends markers shows one in every PRI.
    std::int32_t searchLimit;
};

constexpr std::int32_t Discard_Length_UAS = 20016;  // 3 x 6672
constexpr std::int32_t Discard_Length_Wx = 50988;   // 3 x 16996

const Mode Uas{"INIT_PRI_UAS", "GET_UAS_CIP", Discard_Length_UAS, 6656, 6672, 1067520, 4 * 6672};
const Mode Wx{"INIT_PRI_WX", "GET_WX_CIP", Discard_Length_Wx, 16988, 16996, 2039520, 4 * 16996};

// The UAS marker: one block of 16 samples, aligned to 16 within a datagram, all zero.
constexpr std::int32_t Marker_Block = 16;
// The weather marker: 4 consecutive zero samples anywhere in the stream.
constexpr std::int32_t Marker_Run = 4;

void appendSamples(std::vector<std::uint16_t>& staging, std::int32_t& filled, const std::uint16_t* from,
                   std::int32_t count) {
    std::memcpy(staging.data() + filled, from, static_cast<std::size_t>(count) * sizeof(std::uint16_t));
    filled += count;
}

// UAS zero search over one datagram. Returns the first sample of the marker block or -1.
std::int32_t findMarkerBlock(const std::uint16_t* samples) {
    for (std::int32_t block = 0; block < Samples; block += Marker_Block) {
        std::int32_t zeros = 0;
        while (zeros < Marker_Block && samples[block + zeros] == 0) {
            ++zeros;
            if (zeros >= 5) std::printf("%d \n", zeros);
        }
        st::bCount += Marker_Block;
        if (zeros == Marker_Block) return block;
    }
    return -1;
}

// Weather zero search over one datagram, with the run carried in from the datagram before.
std::int32_t findMarkerRun(const std::uint16_t* samples, std::int32_t& zCount) {
    for (std::int32_t i = 0; i < Samples; ++i) {
        zCount = samples[i] == 0 ? zCount + 1 : 0;
        if (zCount == Marker_Run) return i;
    }
    return -1;
}

}  // namespace

void MexFunction::initPri(matlab::mex::ArgumentList outputs, matlab::mex::ArgumentList inputs, bool weather) {
    if (!acquisitionRunning()) return;
    const Mode& mode = weather ? Wx : Uas;
    if (!weather) st::bCount = 0;
    const mexutil::ErrorReporter errors(*this, "pulsetap");
    mexutil::requireArray(errors, inputs[1], md::ArrayType::DOUBLE, static_cast<std::size_t>(mode.priLength),
                          mode.priCommand);

    RequestStream stream(*queue, st::pack, st::packHoldsData);
    // Ends the request without a PRI: status 0 and the caller's array as it came.
    auto giveUp = [&](const char* why) {
        st::UDP_index = Samples;
        std::printf("[pulsetap] %s gave up: %s\n", mode.priCommand, why);
        std::fflush(stdout);
        stream.keepLast();
        outputs[0] = factory.createScalar(0.0);
        outputs[1] = inputs[1];
    };
    const char* const silence = "no datagram within the wait";

    std::printf("MEX: Discarding data\n");
    std::int32_t data_in_length = 0;
    std::int32_t discards = 0;
    while (data_in_length < mode.discardLength) {
        if (!stream.take()) return giveUp(silence);
        data_in_length += Samples;
        st::bCount += Samples;
        ++discards;
    }
    if (weather) {
        std::printf("MEX: Found %d discards: %d\n", data_in_length, discards);
        std::printf("MEX: Looking for zeros\n");
    } else {
        std::printf("MEX: Looking for zeros: bCount = %X %d %X\n", static_cast<unsigned>(st::bCount), data_in_length,
                    static_cast<unsigned>(Discard_Length_UAS));
    }

    std::int32_t marker = -1;
    std::int32_t searched = 0;
    std::int32_t zCount = 0;
    while (marker < 0) {
        if (searched >= mode.searchLimit) return giveUp("no zero marker in four PRIs of stream");
        const std::uint16_t* samples = stream.take();
        if (!samples) return giveUp(silence);
        searched += Samples;
        marker = weather ? findMarkerRun(samples, zCount) : findMarkerBlock(samples);
    }
    if (weather) {
        std::printf("MEX: Found %d Zeros\n", Marker_Run);
    } else {
        std::printf("MEX: Found %d Zeros bCount = %X\n", Marker_Block, static_cast<unsigned>(2 * st::bCount));
    }

    // Distance from the marker's reference sample to the last sample of its datagram; the
    // PRI therefore always starts in a later datagram.
    std::int32_t PRI_index = Samples - 1 - marker;
    st::bCount += Samples - 1 - marker;
    if (weather) std::printf("MEX: Chuck the next PRI - 32\n");

    const std::uint16_t* current = nullptr;
    for (;;) {
        current = stream.take();
        if (!current) return giveUp(silence);
        const std::int32_t needed = mode.markerToPri - PRI_index;
        if (needed <= Samples) {
            st::UDP_index = needed - 1;
            PRI_index += needed;
            st::bCount += needed;
            break;
        }
        PRI_index += Samples;
        st::bCount += Samples;
    }
    if (weather) {
        std::printf("MEX: discarded %d bytes\n", mode.markerToPri);
        std::printf("MEX: get a PRI\n");
    } else {
        std::printf("MEX: discarded %d words bCount = %d, %X\n", mode.markerToPri, st::bCount,
                    static_cast<unsigned>(2 * st::bCount));
    }

    // Samples a time-out leaves unfilled are 0.
    std::vector<std::uint16_t> staging(static_cast<std::size_t>(mode.priLength), 0);
    std::int32_t filled = 0;
    appendSamples(staging, filled, current + st::UDP_index, Samples - st::UDP_index);
    bool complete = false;
    while (const std::uint16_t* samples = stream.take()) {
        st::UDP_index = 0;
        const std::int32_t missing = mode.priLength - filled;
        if (missing > Samples - 1) {
            appendSamples(staging, filled, samples, Samples);
        } else {
            appendSamples(staging, filled, samples, missing);
            st::UDP_index = missing;
            complete = true;
            break;
        }
    }
    if (weather) std::printf("MEX: got a PRI %d\n", filled);
    if (!complete) std::printf("[pulsetap] %s timed out with %d samples\n", mode.priCommand, filled);
    std::fflush(stdout);
    stream.keepLast();

    md::TypedArray<double> pri(std::move(inputs[1]));
    auto out = pri.begin();
    for (std::int32_t k = 0; k < mode.priLength; ++k, ++out)
        *out = static_cast<double>(static_cast<std::int16_t>(staging[static_cast<std::size_t>(k)]));
    outputs[0] = factory.createScalar(complete ? 1.0 : 0.0);
    outputs[1] = std::move(pri);
}

void MexFunction::getCip(matlab::mex::ArgumentList outputs, matlab::mex::ArgumentList inputs, bool weather) {
    if (!acquisitionRunning()) return;
    const Mode& mode = weather ? Wx : Uas;
    const mexutil::ErrorReporter errors(*this, "pulsetap");
    mexutil::requireArray(errors, inputs[1], md::ArrayType::INT16, static_cast<std::size_t>(mode.cipLength),
                          mode.cipCommand);

    std::vector<std::uint16_t> staging(static_cast<std::size_t>(mode.cipLength), 0);
    std::int32_t CIP_index = 0;
    // Before any request has taken a datagram, pack holds nothing received: carry nothing.
    if (st::packHoldsData)
        appendSamples(staging, CIP_index, st::pack.data + st::UDP_index, Samples - st::UDP_index);

    RequestStream stream(*queue, st::pack, st::packHoldsData);
    std::int32_t length = 0;
    bool complete = false;
    while (const std::uint16_t* samples = stream.take()) {
        st::UDP_index = 0;
        const std::int32_t missing = mode.cipLength - CIP_index;
        if (missing > Samples - 1) {
            appendSamples(staging, CIP_index, samples, Samples);
            length = Samples;
        } else {
            appendSamples(staging, CIP_index, samples, missing);
            length = missing;
            complete = true;
            break;
        }
    }
    st::UDP_index = length;
    stream.keepLast();

    md::TypedArray<std::int16_t> cip(std::move(inputs[1]));
    const auto* first = reinterpret_cast<const std::int16_t*>(staging.data());
    std::copy(first, first + mode.cipLength, cip.begin());
    if (complete && !weather) ++cipcount;
    outputs[0] = factory.createScalar(complete ? 1.0 : 0.0);
    outputs[1] = std::move(cip);
}
