// pulsetap, packet build: weather mode. INIT_PRI_WX finds the first PRI after a drop of
// packets; GET_WX_CIP cuts CIPs of 207840 samples out of the continuous stream, carrying
// the rest of the packet that ended one CIP over to the next.
#include <cstdio>
#include <cstring>
#include <thread>

#include "korv_mex/pulsetap.hpp"
#include "korv_mex/silencewatch.hpp"
#include "mexutil/Arguments.hpp"

namespace md = matlab::data;
namespace ps = corvid::sdr::pulsetap;
using corvid::sdr::PriLenInt16s;
using corvid::sdr::SilenceWatch;
using corvid::sdr::TarnPacket;

void MexFunction::initPriWx(matlab::mex::ArgumentList outputs, matlab::mex::ArgumentList inputs,
                            const mexutil::ErrorReporter& errors) {
    if (acquisitionStopped()) return;
    mexutil::requireArray(errors, inputs[1], md::ArrayType::DOUBLE, PriLenInt16s, "INIT_PRI_WX");
    md::TypedArray<double> pri(std::move(inputs[1]));

    ps::writeOut("MEX: Discarding data\n");
    bool found = true;
    SilenceWatch watch(giveUpWithoutPackets);
    for (std::size_t dropped = 0; dropped < ps::Discard_Length_WX && found;) {
        if (packets->take([](const TarnPacket&) {})) {
            ++dropped;
            watch.packetTaken();
        } else if (watch.emptyPollGivesUp()) {
            found = false;
        }
    }
    ps::writeOut("MEX: Looking for PRI marker \n");
    // Packets are PRI-aligned, so the next packet's element 0 is a PRI start: that packet
    // becomes the carry-over, and the first GET_WX_CIP begins with the PRI returned here.
    if (found) {
        found = false;
        for (std::uint32_t polls = 0; polls < wxPollBudget; ++polls) {
            found = packets->take([&](const TarnPacket& packet) {
                std::memcpy(UDPRem.get(), packet.data, sizeof packet.data);
            });
            if (found) break;
            std::this_thread::sleep_for(wxPollSleep);
        }
    }
    if (found) {
        ps::UDP_index = 0;
        // Contiguous elements through &*begin(): true of MATLAB's numeric arrays, but the documentation
        // promises only the iterator (README, Build for MATLAB, gives the documented alternative).
        double* out = &*pri.begin();
        const std::int16_t* samples = reinterpret_cast<const std::int16_t*>(UDPRem.get());
        for (std::size_t i = 0; i < PriLenInt16s; ++i) out[i] = samples[i];
    } else {
        std::fputs("[pulsetap] INIT_PRI_WX: no packet for 5 s, giving up (status 0)\n", stderr);
    }
    outputs[1] = std::move(pri);
    outputs[0] = factory.createScalar<double>(found ? 1.0 : 0.0);
}

void MexFunction::getWxCip(matlab::mex::ArgumentList outputs, matlab::mex::ArgumentList inputs,
                           const mexutil::ErrorReporter& errors) {
    if (acquisitionStopped()) return;
    mexutil::requireArray(errors, inputs[1], md::ArrayType::INT16, ps::WxCipInt16s, "GET_WX_CIP");
    md::TypedArray<std::int16_t> cip(std::move(inputs[1]));

    constexpr std::size_t P = ps::WxPacketInt16s;
    // Contiguous elements through &*begin(): true of MATLAB's numeric arrays, but the documentation
    // promises only the iterator (README, Build for MATLAB, gives the documented alternative).
    std::int16_t* out = &*cip.begin();  // the CIP is assembled in the caller's array
    std::size_t position = P - ps::UDP_index;
    std::memcpy(out, UDPRem.get(), position * sizeof(std::int16_t));

    bool complete = false;
    std::uint32_t emptyPolls = 0;  // over the whole call: slow traffic can time out too
    while (!complete) {
        const bool took = packets->take([&](const TarnPacket& packet) {
            const std::size_t need = ps::WxCipInt16s - position;
            if (need < P) {
                std::memcpy(out + position, packet.data, need * sizeof(std::int16_t));
                std::memcpy(UDPRem.get(), packet.data + need, (P - need) * sizeof(std::int16_t));
                ps::UDP_index = need;
                complete = true;
            } else {
                std::memcpy(out + position, packet.data, P * sizeof(std::int16_t));
                position += P;
            }
        });
        if (took) continue;
        std::this_thread::sleep_for(wxPollSleep);
        if (++emptyPolls == wxPollBudget) break;
    }
    if (!complete) {
        // Timed out: what was assembled is delivered, the rest is zero, and nothing is
        // carried over (whole packets were used up, or none came at all).
        ps::UDP_index = P;
        std::memset(out + position, 0, (ps::WxCipInt16s - position) * sizeof(std::int16_t));
    }
    outputs[1] = cip;
    outputs[0] = factory.createScalar<double>(complete ? 1.0 : 0.0);
}
