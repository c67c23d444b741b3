// The packet build's UAS and weather assembly (src/korv_mex/packetassembly.hpp) fed arbitrary
// packets and lengths: its four requests, INIT_PRI_UAS, GET_UAS_CIP, INIT_PRI_WX and
// GET_WX_CIP, run exactly as the module's commands run them, on packets held in memory in
// place of the queue. No module and no host: the commands' own part (argument checks,
// outputs) is tested through the host in tests/packet.
//
// The geometry is the module's in shape (a packet of two PRIs, a UAS CIP of whole packets
// with the navigation of one of them, a weather CIP of at least a packet, warm-up and
// discard counts) but small, picked by the input: a PRI of 1 to 8 samples, a UAS CIP of 1
// to 8 packets, a weather CIP of 1 to 6 packets and some or all of one more (the module's
// is exactly 15, so only a small geometry reaches the split of a packet between two CIPs).
// The assembly runs the same code for every geometry, while the module's own (2.2 MB per
// UAS CIP) cost each input milliseconds.
//
// The input is a script: datagrams (any length; only those exactly one packet long become
// packets, as at the collector) and bursts of packets with chosen numbering, between
// requests (at most twelve). A request that finds no packet left sees the end of its wait.
// PRIs and CIPs go into buffers of exactly their length, so AddressSanitizer catches any
// write past an end. After every request:
//   - the weather carry-over's position stays within 0..(samples of a packet);
//   - a PRI request that gave up left its PRI untouched;
//   - the samples delivered are the samples of the packets the request took, after what was
//     carried over, in order: a model of both carry-overs follows every request;
//   - a delivery's LAST_CIP record names exactly the packets its samples came from.
#include <fuzzer/FuzzedDataProvider.h>

#include <sys/types.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "base/Messages.hpp"
#include "base/TakeOutcome.hpp"
#include "korv_mex/packetassembly.hpp"

namespace ps = corvid::sdr::pulsetap;
using corvid::sdr::PacketLenInt16s;
using corvid::sdr::TarnPacket;

namespace {

// libFuzzer's standard error stream (the process's own stderr is made to discard the
// assembly's lines, see LLVMFuzzerInitialize).
FILE* reportStream = nullptr;

void require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(reportStream, "invariant broken: %s\n", what);
    std::fflush(reportStream);
    std::abort();
}

// A packet as the harness makes it: byte i of its datagram is seed + 7 i (mod 256), then
// the number is written over bytes 4..7 and sample i of the data is
// seed * 31 + sequenceNumber * 13856 + i (mod 2^16).
struct Recipe {
    std::uint32_t sequenceNumber;
    std::uint16_t seed;
};

// The source the requests read: the packets of an input, oldest first, made as a request
// takes them (as far as the geometry reads them: header, navigation, the samples of a
// packet) into one slot, as the listener would have received them. A packet's stamp is its
// place among those offered. Once none is left, a take ends as a give-up.
class MemoryPackets {
public:
    // Empty again, for packets of `packetSamples` samples.
    void reset(std::size_t packetSamples) {
        packetSamples_ = packetSamples;
        offered.clear();
        taken_ = 0;
        made_ = false;
    }

    // A datagram of `length` bytes: a packet only when it is exactly one long.
    void offer(std::size_t length, Recipe recipe) {
        if (length == sizeof(TarnPacket)) offered.push_back(recipe);
    }

    corvid::base::Take<const TarnPacket> take() {
        if (taken_ == offered.size()) return {corvid::base::TakeOutcome::gaveUp, nullptr};
        if (!made_) make(*slot_, offered[taken_]);
        made_ = true;
        return {corvid::base::TakeOutcome::record, slot_.get()};
    }
    std::int64_t stamp() const { return static_cast<std::int64_t>(taken_); }
    void pop() {
        require(made_, "only a packet taken is popped");
        ++taken_;
        made_ = false;
    }

    // Packets the requests have taken so far.
    std::size_t taken() const { return taken_; }

    std::vector<Recipe> offered;  // every packet offered since reset, oldest first

private:
    void make(TarnPacket& packet, Recipe recipe) const;

    std::unique_ptr<TarnPacket> slot_{new TarnPacket};
    std::size_t packetSamples_ = 0;
    std::size_t taken_ = 0;
    bool made_ = false;  // the slot holds offered[taken_]
};

// The harness's own loops (making datagrams, checking arrays) are left out of the coverage
// feedback: the fuzzer is to steer by the assembly's branches, and tracing each of the
// harness's per-element comparisons cost most of every execution.
#define HARNESS_ONLY __attribute__((no_sanitize("coverage"), noinline))

// A packet's bytes and samples are windows into tables made once, so making a packet costs
// two copies, not a loop per byte.
const std::vector<unsigned char>& byteRamp() {
    static const std::vector<unsigned char> table = [] {
        std::vector<unsigned char> t(256 + offsetof(TarnPacket, data));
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

// Sample i of a packet's data.
HARNESS_ONLY const std::int16_t* samplesOf(Recipe recipe) {
    return sampleRamp().data() + ((recipe.seed * 31u + recipe.sequenceNumber * 13856u) & 0xFFFFu);
}

HARNESS_ONLY void MemoryPackets::make(TarnPacket& packet, Recipe recipe) const {
    // 7 * 183 = 1 (mod 256): the window that starts at seed.
    const std::size_t start = (static_cast<std::size_t>(recipe.seed) * 183u) & 0xFFu;
    constexpr std::size_t headerBytes = offsetof(TarnPacket, data);
    std::memcpy(static_cast<void*>(&packet), byteRamp().data() + start, headerBytes);
    packet.header.sequenceNumber = recipe.sequenceNumber;
    std::memcpy(packet.data, samplesOf(recipe), packetSamples_ * sizeof(std::int16_t));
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
HARNESS_ONLY bool isFirstPri(const double* out, const std::int16_t* samples, std::size_t priSamples) {
    for (std::size_t i = 0; i < priSamples; ++i)
        if (out[i] != samples[i]) return false;
    return true;
}

constexpr int MaxRequests = 12;
constexpr std::int16_t Int16Fill = 0x5A5A;
constexpr double DoubleFill = -12345.5;

// The module's shape at a small size, picked by the input.
ps::Geometry smallGeometry(FuzzedDataProvider& input) {
    ps::Geometry g;
    g.priSamples = input.ConsumeIntegralInRange<std::size_t>(1, 8);
    g.packetSamples = corvid::sdr::NumPrisPerPacket * g.priSamples;
    g.uasCipPackets = input.ConsumeIntegralInRange<std::size_t>(1, 8);
    g.uasNavigationPacket = input.ConsumeIntegralInRange<std::size_t>(1, g.uasCipPackets);
    g.wxCipSamples = g.packetSamples * input.ConsumeIntegralInRange<std::size_t>(1, 6) +
                     input.ConsumeIntegralInRange<std::size_t>(1, g.packetSamples);
    g.uasWarmUpPackets = input.ConsumeIntegralInRange<std::size_t>(1, 4);
    g.wxDiscardPackets = input.ConsumeIntegralInRange<std::size_t>(1, 4);
    return g;
}

// What each carry-over holds: its samples and the packets they came from (by place among
// those offered).
struct Carry {
    std::vector<std::int16_t> samples;
    std::vector<std::size_t> packets;
    void clear() {
        samples.clear();
        packets.clear();
    }
};

struct Model {
    Carry wx;   // what the next GET_WX_CIP begins with
    Carry uas;  // what the next GET_UAS_CIP begins with, if it goes on
};

// The delivery's LAST_CIP record names the packets `packets` (places among those offered).
void requireRecord(const ps::PacketAssembly& assembly, const MemoryPackets& source,
                   const std::vector<std::size_t>& packets) {
    const ps::PacketSpan& span = assembly.lastCip.span;
    require(span.arrival.records == packets.size(), "LAST_CIP counts the packets delivered");
    require(span.firstSequence == source.offered[packets.front()].sequenceNumber &&
                span.lastSequence == source.offered[packets.back()].sequenceNumber,
            "LAST_CIP names the first and last packet delivered");
}

void initPri(ps::PacketAssembly& assembly, MemoryPackets& source, Model& model, bool uas) {
    const std::size_t priSamples = assembly.geometry.priSamples;
    std::unique_ptr<double[]> pri(new double[priSamples]);
    fillWith(pri.get(), priSamples, DoubleFill);
    const std::size_t before = source.taken();
    const bool delivered = uas ? assembly.initPriUas(source, pri.get()) : assembly.initPriWx(source, pri.get());
    // Kept UAS samples and the weather carry-over end where the source began; once another
    // request took a packet they no longer do, and the next CIP request drops them.
    // INIT_PRI_WX begins the weather stream anew whatever it takes.
    if (source.taken() > before) model.uas.clear();
    if (source.taken() > before || !uas) model.wx.clear();
    if (!delivered) {
        require(allEqual(pri.get(), priSamples, DoubleFill), "a give-up leaves the PRI");
        return;
    }
    require(source.taken() > before, "a PRI comes from a packet");
    const std::size_t lastPacket = source.taken() - 1;
    const std::int16_t* last = samplesOf(source.offered[lastPacket]);
    require(isFirstPri(pri.get(), last, priSamples), "the PRI is the last packet's first");
    requireRecord(assembly, source, {lastPacket});
    if (!uas) {
        model.wx.samples.assign(last, last + assembly.geometry.packetSamples);
        model.wx.packets.assign(1, lastPacket);
    }
}

void getCip(ps::PacketAssembly& assembly, MemoryPackets& source, Model& model, bool uas) {
    const std::size_t packetSamples = assembly.geometry.packetSamples;
    const std::size_t needed = uas ? assembly.geometry.uasCipSamples() : assembly.geometry.wxCipSamples;
    std::unique_ptr<std::int16_t[]> cip(new std::int16_t[needed]);
    fillWith(cip.get(), needed, Int16Fill);
    const std::size_t before = source.taken();
    const ps::CipOutcome outcome = uas ? assembly.getUasCip(source, cip.get()) : assembly.getWxCip(source, cip.get());
    if (source.taken() > before) (uas ? model.wx : model.uas).clear();  // another request took packets
    Carry& carry = uas ? model.uas : model.wx;
    require(carry.samples.size() < needed, "never a whole CIP kept");
    // Kept UAS samples go on only with the packet that follows their last one.
    if (uas && !carry.packets.empty() && source.taken() > before &&
        source.offered[before].sequenceNumber !=
            static_cast<std::uint32_t>(source.offered[carry.packets.back()].sequenceNumber + 1))
        carry.clear();
    const bool fromCarry = !carry.samples.empty();
    // The stream this request saw: the carried samples, then every packet it took.
    static Carry stream;  // kept from request to request: no allocation each time
    stream = carry;
    for (std::size_t k = before; k < source.taken(); ++k) {
        const std::int16_t* samples = samplesOf(source.offered[k]);
        stream.samples.insert(stream.samples.end(), samples, samples + packetSamples);
        stream.packets.push_back(k);
    }
    require(outcome.filled == std::min(stream.samples.size(), needed), "the count filled is what came");
    if (outcome.complete) {
        require(stream.samples.size() >= needed, "a complete CIP has all its samples");
        require(std::memcmp(cip.get(), stream.samples.data(), needed * sizeof(std::int16_t)) == 0,
                "a CIP is the carried samples and the packets taken, in order");
        // A CIP that ends on a packet boundary is complete at once: no packet beyond it taken.
        require(stream.samples.size() - needed < packetSamples, "a CIP takes no packet it does not need");
        requireRecord(assembly, source, stream.packets);
        if (uas) require(assembly.lastCip.fromKeptSamples == fromCarry, "LAST_CIP says when kept samples began it");
        carry.samples.assign(stream.samples.begin() + static_cast<std::ptrdiff_t>(needed), stream.samples.end());
        carry.packets.assign(1, stream.packets.back());
        if (carry.samples.empty()) carry.packets.clear();
        if (uas) require(carry.samples.empty(), "UAS CIPs end at a packet boundary");
    } else {
        require(stream.samples.size() < needed, "a time-out comes only short of a CIP");
        require(stream.samples.empty() ||
                    std::memcmp(cip.get(), stream.samples.data(), stream.samples.size() * sizeof(std::int16_t)) == 0,
                "a timed-out CIP holds what was gathered");
        if (uas) {
            carry = stream;  // kept for the next call
        } else {
            require(allEqual(cip.get() + stream.samples.size(), needed - stream.samples.size(), std::int16_t(0)),
                    "the unfilled rest is zero");
            carry.clear();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The warnings the assembly prints (a break in the numbering, kept samples dropped) are
    // each a flushed write to the system, which cost more than the requests themselves. Both
    // streams now take them and keep nothing. libFuzzer kept its own pointer to the
    // standard error stream when it started, so its reports still go out, and so do
    // require()'s; the sanitizers write to file descriptor 2 directly.
    reportStream = stderr;
    cookie_io_functions_t discard{};
    discard.write = [](void*, const char*, std::size_t size) { return static_cast<ssize_t>(size); };
    FILE* nothing = ::fopencookie(nullptr, "w", discard);
    if (!nothing) std::abort();
    stdout = nothing;
    stderr = nothing;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    // Quiet: the progress lines are not even formatted.
    static const corvid::base::Messages messages(true);
    ps::PacketAssembly assembly(smallGeometry(input), messages);
    static MemoryPackets source;
    source.reset(assembly.geometry.packetSamples);
    Model model;
    std::uint32_t nextSeq = input.ConsumeIntegral<std::uint32_t>();
    int requests = 0;
    for (int steps = 0; steps < 64 && requests < MaxRequests && input.remaining_bytes() > 0; ++steps) {
        const int step = input.ConsumeIntegralInRange<int>(0, 6);
        if (step >= 2 && step <= 5) ++requests;
        switch (step) {
            case 0: {  // one datagram of any length
                std::size_t length = sizeof(TarnPacket);
                switch (input.ConsumeIntegralInRange<int>(0, 3)) {
                    case 1: length = sizeof(TarnPacket) - 1; break;
                    case 2: length = sizeof(TarnPacket) + 1; break;
                    case 3: length = input.ConsumeIntegralInRange<std::size_t>(0, 65507); break;
                    default: break;
                }
                source.offer(length, {nextSeq++, input.ConsumeIntegral<std::uint16_t>()});
                break;
            }
            case 1: {  // a burst of packets: consecutive, or with a chosen step between them
                const std::size_t count = input.ConsumeIntegralInRange<std::size_t>(1, 24);
                const std::uint32_t step = input.ConsumeBool() ? 1 : input.ConsumeIntegral<std::uint32_t>();
                const std::uint16_t seed = input.ConsumeIntegral<std::uint16_t>();
                for (std::size_t k = 0; k < count; ++k) {
                    source.offer(sizeof(TarnPacket), {nextSeq, static_cast<std::uint16_t>(seed + k)});
                    nextSeq += step;
                }
                break;
            }
            case 2: initPri(assembly, source, model, true); break;
            case 3: getCip(assembly, source, model, true); break;
            case 4: initPri(assembly, source, model, false); break;
            case 5: getCip(assembly, source, model, false); break;
            default: nextSeq = input.ConsumeIntegral<std::uint32_t>(); break;  // the sender jumps
        }
        require(assembly.UDPRem.index() <= assembly.geometry.packetSamples,
                "the weather carry-over stays within a packet");
    }
    return 0;
}
