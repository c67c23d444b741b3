// The packet build's UAS and weather assembly fed arbitrary packets and lengths: the
// commands INIT_PRI_UAS, GET_UAS_CIP, INIT_PRI_WX and GET_WX_CIP run exactly as from MATLAB,
// taking their packets from memory instead of a collector's queue.
//
// The input is a script: datagrams (any length; only those exactly one packet long become
// packets, as at the collector) and bursts of packets with chosen numbering, between calls
// of the four commands with arrays of chosen sizes and output counts. The wait limits are cut
// to nothing, since a packet held in memory is never late. After every call:
//   - an array given in comes back exactly its length, with every element past what the
//     command writes (6928, 1108480, 207840) untouched;
//   - a call that fails for its arguments has taken no packet and changed no carry-over;
//   - UDP_index stays within 0..13856;
//   - the samples delivered are the samples of the packets the call took, after what was
//     carried over, in order: a model of both carry-overs follows every call.
#include <fuzzer/FuzzedDataProvider.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "korv_mex/packetsource.hpp"
#include "korv_mex/pulsetap.hpp"
#include "matlabhost/testing/ModuleHarness.hpp"

namespace md = matlab::data;
namespace ps = corvid::sdr::pulsetap;
using corvid::sdr::PacketLenInt16s;
using corvid::sdr::PriLenInt16s;
using corvid::sdr::TarnPacket;

namespace {

void require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

// Packets waiting in memory, handed out oldest first; remembers what it handed out.
class MemoryPacketSource : public corvid::sdr::PacketSource {
public:
    // A datagram of `length` bytes: kept as a packet only when it is exactly one long.
    void offer(const std::vector<unsigned char>& datagram) {
        if (datagram.size() != sizeof(TarnPacket)) return;
        waiting_.emplace_back(new TarnPacket);
        std::memcpy(static_cast<void*>(waiting_.back().get()), datagram.data(), sizeof(TarnPacket));
    }
    bool consume(Use use, void* context) override {
        if (waiting_.empty()) return false;
        use(context, *waiting_.front());
        taken.push_back(std::move(waiting_.front()));
        waiting_.pop_front();
        return true;
    }
    std::size_t waiting() const override { return waiting_.size(); }

    std::vector<std::unique_ptr<TarnPacket>> taken;

private:
    std::deque<std::unique_ptr<TarnPacket>> waiting_;
};

// The harness's own loops (making datagrams, filling and checking arrays) are left out of
// the coverage feedback: the fuzzer is to steer by the commands' branches, and tracing each
// of the harness's per-element comparisons cost most of every execution.
#define HARNESS_ONLY __attribute__((no_sanitize("coverage"), noinline))

// Byte i of a datagram made with `seed` is seed + 7 i (mod 256); sample i of its packet data
// is seed * 31 + sequenceNumber * 13856 + i (mod 2^16). Both are windows into a table made
// once, so a datagram costs two copies, not a loop per byte.
const std::vector<unsigned char>& byteRamp() {
    static const std::vector<unsigned char> table = [] {
        std::vector<unsigned char> t(256 + 65507);
        for (std::size_t j = 0; j < t.size(); ++j) t[j] = static_cast<unsigned char>(j * 7);
        return t;
    }();
    return table;
}
const std::vector<std::int16_t>& sampleRamp() {
    static const std::vector<std::int16_t> table = [] {
        std::vector<std::int16_t> t(65536 + PacketLenInt16s);
        for (std::size_t j = 0; j < t.size(); ++j) t[j] = static_cast<std::int16_t>(j);
        return t;
    }();
    return table;
}

HARNESS_ONLY std::vector<unsigned char> makeDatagram(std::size_t length, std::uint32_t sequenceNumber,
                                                     std::uint16_t seed) {
    std::vector<unsigned char> bytes(length);
    // 7 * 183 = 1 (mod 256): the window that starts at seed.
    const std::size_t start = (static_cast<std::size_t>(seed) * 183u) & 0xFFu;
    if (length) std::memcpy(bytes.data(), byteRamp().data() + start, length);
    if (length >= sizeof(TarnPacket)) {
        TarnPacket packet;
        std::memcpy(static_cast<void*>(&packet), bytes.data(), sizeof packet);
        packet.header.sequenceNumber = sequenceNumber;
        const std::size_t first = (seed * 31u + sequenceNumber * 13856u) & 0xFFFFu;
        std::memcpy(packet.data, sampleRamp().data() + first, sizeof packet.data);
        std::memcpy(bytes.data(), &packet, sizeof packet);
    }
    return bytes;
}

template <typename T>
HARNESS_ONLY void fillWith(T* at, std::size_t count, T value) {
    std::fill(at, at + count, value);
}

// True when the `count` elements at `at` all equal `value`.
template <typename T>
HARNESS_ONLY bool allEqual(const T* at, std::size_t count, T value) {
    for (std::size_t i = 0; i < count; ++i)
        if (!(at[i] == value)) return false;
    return true;
}

// True when the PRI delivered as doubles is the packet's first PRI.
HARNESS_ONLY bool isFirstPri(const double* out, const TarnPacket& packet) {
    for (std::size_t i = 0; i < PriLenInt16s; ++i)
        if (out[i] != packet.data[i]) return false;
    return true;
}

std::size_t arrayLength(FuzzedDataProvider& input, std::size_t needed) {
    switch (input.ConsumeIntegralInRange<int>(0, 4)) {
        case 0: return needed - 1;
        case 1: return input.ConsumeIntegralInRange<std::size_t>(0, 64);
        case 2: return needed + input.ConsumeIntegralInRange<std::size_t>(1, 100);
        default: return needed;
    }
}

constexpr std::int16_t Int16Fill = 0x5A5A;
constexpr double DoubleFill = -12345.5;

struct Model {
    std::vector<std::int16_t> wxCarry;   // samples the next GET_WX_CIP begins with
    std::vector<std::int16_t> uasCarry;  // samples the next GET_UAS_CIP begins with, if they go on
    std::uint32_t uasCarryLastSeq = 0;   // number of the last packet in uasCarry
};

HARNESS_ONLY void appendPacketSamples(std::vector<std::int16_t>& to, const MemoryPacketSource& source, std::size_t from) {
    for (std::size_t k = from; k < source.taken.size(); ++k)
        to.insert(to.end(), source.taken[k]->data, source.taken[k]->data + PacketLenInt16s);
}

struct Call {
    std::vector<md::Array> outputs;
    bool failed = false;
};

Call run(MexFunction& module, std::int32_t code, std::size_t nargout, md::Array input) {
    md::ArrayFactory factory;
    Call call;
    try {
        call.outputs = matlabhost::testing::call(module, nargout, {factory.createScalar<double>(code), input});
    } catch (const std::exception&) {
        call.failed = true;
    }
    require(ps::UDP_index <= PacketLenInt16s, "UDP_index stays within 0..13856");
    return call;
}

template <typename T>
const T* elements(const md::Array& array, std::size_t length) {
    const md::TypedArray<T> typed(array);
    require(typed.getNumberOfElements() == length, "an array comes back exactly its length");
    return &*typed.begin();
}

double statusOf(const Call& call) { return *md::TypedArray<double>(call.outputs[0]).begin(); }

void initPri(MexFunction& module, MemoryPacketSource& source, Model& model, FuzzedDataProvider& input, bool uas) {
    md::ArrayFactory factory;
    const std::size_t length = arrayLength(input, PriLenInt16s);
    md::TypedArray<double> pri = factory.createArray<double>({length, 1});
    if (length) fillWith(&*pri.begin(), length, DoubleFill);
    const std::size_t before = source.taken.size();
    const std::uint64_t lastSeq = module.lastSeq;
    const Call call = run(module, uas ? ps::INIT_PRI_UAS : ps::INIT_PRI_WX, 2, pri);
    if (length < PriLenInt16s) {
        require(call.failed && source.taken.size() == before, "a too-small PRI array takes no packet");
        return;
    }
    require(!call.failed, "INIT_PRI with a whole array answers");
    const double* out = elements<double>(call.outputs[1], length);
    require(allEqual(out + PriLenInt16s, length - PriLenInt16s, DoubleFill), "nothing written past the PRI");
    (void)lastSeq;
    // Kept UAS samples end where the queue began; once another command took a packet they
    // no longer do, and the next GET_UAS_CIP drops them.
    if (source.taken.size() > before) model.uasCarry.clear();
    const bool delivered = statusOf(call) == 1;
    if (!delivered) {
        require(allEqual(out, PriLenInt16s, DoubleFill), "a give-up leaves the array");
        return;
    }
    require(source.taken.size() > before, "a PRI comes from a packet");
    const TarnPacket& last = *source.taken.back();
    require(isFirstPri(out, last), "the PRI is the last packet's first");
    if (!uas) model.wxCarry.assign(last.data, last.data + PacketLenInt16s);
}

void getCip(MexFunction& module, MemoryPacketSource& source, Model& model, FuzzedDataProvider& input, bool uas) {
    md::ArrayFactory factory;
    const std::size_t needed = uas ? ps::UasCipInt16s : ps::WxCipInt16s;
    const std::size_t length = arrayLength(input, needed);
    md::TypedArray<std::int16_t> cip = factory.createArray<std::int16_t>({length, 1});
    if (length) fillWith(&*cip.begin(), length, Int16Fill);
    const std::size_t nargout = uas ? input.ConsumeIntegralInRange<std::size_t>(2, 6) : 2;
    const std::size_t before = source.taken.size();
    const Call call = run(module, uas ? ps::GET_UAS_CIP : ps::GET_WX_CIP, nargout, cip);
    if (length < needed) {
        require(call.failed && source.taken.size() == before, "a too-small CIP array takes no packet");
        return;
    }
    if (call.failed) {
        // Only GET_UAS_CIP with fewer than six outputs, before it takes anything.
        require(uas && nargout < 6 && source.taken.size() == before, "a call short of outputs takes no packet");
        return;
    }
    require(!uas || nargout == 6, "GET_UAS_CIP answers only with all six outputs");
    if (!uas && source.taken.size() > before) model.uasCarry.clear();  // another command took packets
    std::vector<std::int16_t>& carry = uas ? model.uasCarry : model.wxCarry;
    require(carry.size() < needed, "never a whole CIP kept");
    // Kept UAS samples go on only with the packet that follows their last one.
    if (uas && !carry.empty() && source.taken.size() > before &&
        source.taken[before]->header.sequenceNumber != static_cast<std::uint32_t>(model.uasCarryLastSeq + 1))
        carry.clear();
    std::vector<std::int16_t> stream = carry;
    appendPacketSamples(stream, source, before);
    const std::int16_t* out = elements<std::int16_t>(call.outputs[1], length);
    require(allEqual(out + needed, length - needed, Int16Fill), "nothing written past the CIP");
    const bool complete = statusOf(call) == 1;
    if (complete) {
        require(stream.size() >= needed, "a complete CIP has all its samples");
        require(std::memcmp(out, stream.data(), needed * sizeof(std::int16_t)) == 0,
                "a CIP is the carried samples and the packets taken, in order");
        // A CIP that ends on a packet boundary is complete at once: no packet beyond it taken.
        require(stream.size() - needed < PacketLenInt16s, "a CIP takes no packet it does not need");
        carry.assign(stream.begin() + static_cast<std::ptrdiff_t>(needed), stream.end());
        if (uas) require(carry.empty(), "UAS CIPs end at a packet boundary");
    } else {
        require(stream.size() < needed, "a time-out comes only short of a CIP");
        require(stream.empty() || std::memcmp(out, stream.data(), stream.size() * sizeof(std::int16_t)) == 0,
                "a timed-out CIP holds what was gathered");
        if (uas) {
            carry = stream;  // kept for the next call
            if (source.taken.size() > before) model.uasCarryLastSeq = source.taken.back()->header.sequenceNumber;
        } else {
            require(allEqual(out + stream.size(), needed - stream.size(), std::int16_t(0)), "the unfilled rest is zero");
            carry.clear();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The commands' progress lines go to standard output; libFuzzer reports on standard error.
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) ::dup2(null, 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    auto module = std::make_unique<MexFunction>();
    module->giveUpWithoutPackets = std::chrono::steady_clock::duration::zero();
    MemoryPacketSource source;
    module->attachPacketSource(&source);
    Model model;
    std::uint32_t nextSeq = input.ConsumeIntegral<std::uint32_t>();
    for (int steps = 0; steps < 64 && input.remaining_bytes() > 0; ++steps) {
        switch (input.ConsumeIntegralInRange<int>(0, 6)) {
            case 0: {  // one datagram of any length
                std::size_t length = sizeof(TarnPacket);
                switch (input.ConsumeIntegralInRange<int>(0, 3)) {
                    case 1: length = sizeof(TarnPacket) - 1; break;
                    case 2: length = sizeof(TarnPacket) + 1; break;
                    case 3: length = input.ConsumeIntegralInRange<std::size_t>(0, 65507); break;
                    default: break;
                }
                source.offer(makeDatagram(length, nextSeq++, input.ConsumeIntegral<std::uint16_t>()));
                break;
            }
            case 1: {  // a burst of packets: consecutive, or with a chosen step between them
                const std::size_t count = input.ConsumeIntegralInRange<std::size_t>(1, 100);
                const std::uint32_t step = input.ConsumeBool() ? 1 : input.ConsumeIntegral<std::uint32_t>();
                const std::uint16_t seed = input.ConsumeIntegral<std::uint16_t>();
                for (std::size_t k = 0; k < count; ++k) {
                    source.offer(makeDatagram(sizeof(TarnPacket), nextSeq, static_cast<std::uint16_t>(seed + k)));
                    nextSeq += step;
                }
                break;
            }
            case 2: initPri(*module, source, model, input, true); break;
            case 3: getCip(*module, source, model, input, true); break;
            case 4: initPri(*module, source, model, input, false); break;
            case 5: getCip(*module, source, model, input, false); break;
            default: nextSeq = input.ConsumeIntegral<std::uint32_t>(); break;  // the sender jumps
        }
    }
    module->detachPacketSource();
    return 0;
}
