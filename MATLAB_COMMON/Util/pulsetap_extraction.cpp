// The four requests that cut PRIs and CIPs out of the raw stream: INIT_PRI_UAS, GET_UAS_CIP,
// INIT_PRI_WX and GET_WX_CIP. A PRI request finds a zero marker and delivers the PRI that
// starts a fixed distance after it; CIP requests go on exactly where the request before
// them stopped, so a PRI followed by CIPs is one unbroken run of the stream. This file checks
// the arguments and hands the samples to MATLAB; the stream steps are in PulseExtraction.hpp.
#include <algorithm>
#include <vector>

#include "PulseExtraction.hpp"
#include "RequestStream.hpp"
#include "base/GiveUpReport.hpp"
#include "mexutil/Arguments.hpp"
#include "mexutil/ErrorReporter.hpp"
#include "pulsetap.hpp"

using namespace corvid::sdr::pulsetap;  // the build's own code, beside MexFunction

namespace st = corvid::sdr::pulsetap;
namespace md = matlab::data;

namespace {
pulse::Position streamPosition() { return pulse::Position{st::pack, st::packHoldsData, st::UDP_index, st::bCount}; }
}  // namespace

void MexFunction::initPri(mexutil::Outputs outputs, mexutil::Inputs inputs, bool weather,
                          const mexutil::ErrorReporter& errors) {
    const pulse::Mode& mode = weather ? pulse::Wx : pulse::Uas;
    if (answeredWithoutData(outputs, mode.priCommand, errors)) return;
    // Outputs 0 and 1 are always set: without output 1 the call fails here, before any
    // datagram is taken, so a wrong call loses nothing.
    mexutil::CallNeeds(mode.priCommand)
        .array(md::ArrayType::DOUBLE, static_cast<std::size_t>(mode.priLength))
        .outputs(2)
        .check(errors, inputs, outputs);

    // Samples a time-out leaves unfilled are 0.
    std::vector<std::uint16_t> staging(static_cast<std::size_t>(mode.priLength), 0);
    pulse::Outcome outcome;
    {
        RequestStream stream(*queue, st::pack, st::packHoldsData, st::tally, giveUpAfter, &st::counters);
        outcome = pulse::extractPri(stream, mode, streamPosition(), staging.data(), messages);
        if (outcome.silent)
            reportGiveUp(mode.priCommand, stream.giveUpFacts(),
                         outcome.gaveUp ? std::string("status 0, the array unchanged")
                                        : "status 0, " + std::to_string(outcome.filled) + " of " +
                                              std::to_string(mode.priLength) + " samples, zeros after them");
    }
    if (outcome.gaveUp) {
        // No PRI: status 0 and the caller's array as it came.
        outputs[0] = factory.createScalar(0.0);
        outputs[1] = inputs[1];
        return;
    }

    if (outcome.complete)
        st::lastCip.delivered(mode.priCommand, "PRI", weather ? "weather" : "UAS", outcome.first, outcome.last, true,
                              outcome.marker);
    md::TypedArray<double> pri(std::move(inputs[1]));
    auto out = pri.begin();
    for (std::int32_t k = 0; k < mode.priLength; ++k, ++out)
        *out = static_cast<double>(static_cast<std::int16_t>(staging[static_cast<std::size_t>(k)]));
    outputs[0] = factory.createScalar(outcome.complete ? 1.0 : 0.0);
    outputs[1] = std::move(pri);
}

void MexFunction::getCip(mexutil::Outputs outputs, mexutil::Inputs inputs, bool weather,
                         const mexutil::ErrorReporter& errors) {
    const pulse::Mode& mode = weather ? pulse::Wx : pulse::Uas;
    if (answeredWithoutData(outputs, mode.cipCommand, errors)) return;
    // As for a PRI: a missing output fails before any datagram is taken.
    mexutil::CallNeeds(mode.cipCommand)
        .array(md::ArrayType::INT16, static_cast<std::size_t>(mode.cipLength))
        .outputs(2)
        .check(errors, inputs, outputs);

    // The caller's own array is the staging buffer: each datagram is copied once, out of its
    // queue slot straight into the first elements of output 1 (int16 and uint16 share a
    // representation), with no CIP-sized buffer allocated and copied per call.
    md::TypedArray<std::int16_t> cip(std::move(inputs[1]));
    std::int16_t* first = mexutil::contiguousElements(cip);
    pulse::Outcome outcome;
    {
        RequestStream stream(*queue, st::pack, st::packHoldsData, st::tally, giveUpAfter, &st::counters);
        outcome = pulse::extractCip(stream, mode, streamPosition(), reinterpret_cast<std::uint16_t*>(first));
        if (outcome.silent)
            reportGiveUp(mode.cipCommand, stream.giveUpFacts(),
                         "status 0, " + std::to_string(outcome.filled) + " of " + std::to_string(mode.cipLength) +
                             " samples, zeros after them");
    }
    // After a time-out the samples not filled are zero, as a fresh staging buffer would hold.
    std::fill(first + outcome.filled, first + mode.cipLength, std::int16_t{0});
    if (outcome.complete && !weather) ++cipcount;
    if (outcome.complete)
        st::lastCip.delivered(mode.cipCommand, "CIP", weather ? "weather" : "UAS", outcome.first, outcome.last, false,
                              StreamPlace{});
    outputs[0] = factory.createScalar(outcome.complete ? 1.0 : 0.0);
    outputs[1] = std::move(cip);
}

void MexFunction::reportGiveUp(const char* request, const corvid::base::GiveUpFacts& facts,
                               const std::string& outcome) const {
    if (facts.ending == corvid::base::TakeOutcome::halted)
        return mexutil::reportHaltedEnd(messages, request, haltedCollection(), outcome);
    corvid::base::reportGiveUp(messages, request, "datagram", listeningAddr, static_cast<unsigned>(listeningPort & 0xFFFF),
                               facts, outcome);
}
