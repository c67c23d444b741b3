// The packet build's UAS and weather assembly fed arbitrary packets and lengths: the
// commands INIT_PRI_UAS, GET_UAS_CIP, INIT_PRI_WX and GET_WX_CIP run exactly as from MATLAB,
// taking their packets from a queue the harness fills from memory instead of a collector's.
//
// The geometry is the module's in shape (a packet of two PRIs, a UAS CIP of whole packets
// with the navigation of one of them, a weather CIP of at least a packet, warm-up and
// discard counts) but small, picked by the input: a PRI of 1 to 8 samples, a UAS CIP of 1
// to 8 packets, a weather CIP of 1 to 6 packets and some or all of one more (the module's
// is exactly 15, so only a small geometry reaches the split of a packet between two CIPs).
// The commands run the same code for every geometry, while the module's own (2.2 MB per
// UAS CIP) cost each input milliseconds.
//
// The input is a script: datagrams (any length; only those exactly one packet long become
// packets, as at the collector) and bursts of packets with chosen numbering, between calls
// of the four commands (at most six) with arrays of chosen sizes and output counts. The
// wait limits are cut to nothing, since a packet held in memory is never late. After every call:
//   - an array given in comes back exactly its length, with every element past what the
//     command writes (a PRI, a UAS CIP, a weather CIP) untouched;
//   - a call that fails for its arguments has taken no packet and changed no carry-over;
//   - the weather carry-over's position stays within 0..(samples of a packet);
//   - the samples delivered are the samples of the packets the call took, after what was
//     carried over, in order: a model of both carry-overs follows every call.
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

#include "korv_mex/pulsetap.hpp"
#include "matlabhost/testing/ModuleHarness.hpp"

namespace md = matlab::data;
namespace ps = corvid::sdr::pulsetap;
using corvid::sdr::PacketLenInt16s;
using corvid::sdr::TarnPacket;

namespace {

// libFuzzer's standard error stream (the process's own stderr is made to discard the
// commands' lines, see LLVMFuzzerInitialize).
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

// The packets of an input, made in memory and pushed into the queue the module reads, as
// the listener would (a datagram becomes a packet only when it is exactly one long).
// Packets come out oldest first, so the ones the commands took are the first taken() of
// those offered. Before each command the queue is topped up to Ahead packets (all there are
// when fewer): more than any command of these geometries takes, so each command finds what
// it would with every offered packet queued, while the queue stays within a few small
// blocks that go round instead of being mapped and unmapped (as a queue of every offered
// packet's 27840-byte slots would). A packet is made only as far as the geometry reads it
// (header, navigation, the samples of a packet): the rest of its slot is never read.
class MemoryPackets {
public:
    using Queue = MexFunction::Collector::Queue;

    // More than a command takes: a UAS CIP of 8 packets, a weather CIP of 7, a PRI after a
    // warm-up or discard of 4.
    static constexpr std::size_t Ahead = 16;

    // Empty again, for packets of `packetSamples` samples; the queue and its blocks are kept
    // from one input to the next.
    void reset(std::size_t packetSamples) {
        packetSamples_ = packetSamples;
        (void)queue.dropAll();
        offered.clear();
        pushed_ = 0;
    }

    // A datagram of `length` bytes: a packet only when it is exactly one long.
    void offer(std::size_t length, Recipe recipe) {
        if (length == sizeof(TarnPacket)) offered.push_back(recipe);
    }

    // Before a command: offered packets into the queue until Ahead wait.
    void topUp() {
        while (pushed_ < offered.size() && queue.size() < Ahead) {
            const Queue::Room room = queue.room(1);
            require(room.count == 1, "the queue takes the packets of a command");
            make(room.first->value, offered[pushed_++]);
            queue.publish(1, 0);
        }
    }

    // Packets the commands have taken so far.
    std::size_t taken() const { return pushed_ - queue.size(); }

    Queue queue{4 * Ahead, Ahead};
    std::vector<Recipe> offered;  // every packet offered since reset, oldest first

private:
    void make(TarnPacket& packet, Recipe recipe) const;

    std::size_t packetSamples_ = 0;
    std::size_t pushed_ = 0;  // of offered, the ones pushed into the queue
};

// The harness's own loops (making datagrams, filling and checking arrays) are left out of
// the coverage feedback: the fuzzer is to steer by the commands' branches, and tracing each
// of the harness's per-element comparisons cost most of every execution.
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

// Mostly the length a command needs: a call refused for its arguments raises an error
// through the host, which costs as much as three or four calls that run (about 35 us of
// CPU here under the sanitizers, against about 10 us), and one call in twelve is plenty.
// The other sizes sit away from 0 and 255, the bytes libFuzzer writes most often.
std::size_t arrayLength(FuzzedDataProvider& input, std::size_t needed) {
    switch (input.ConsumeIntegralInRange<int>(0, 23)) {
        case 5: return needed - 1;
        case 6: return input.ConsumeIntegralInRange<std::size_t>(0, 64);
        case 7: return needed + input.ConsumeIntegralInRange<std::size_t>(1, 100);
        default: return needed;
    }
}

constexpr int MaxCommands = 6;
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

struct Model {
    std::vector<std::int16_t> wxCarry;   // samples the next GET_WX_CIP begins with
    std::vector<std::int16_t> uasCarry;  // samples the next GET_UAS_CIP begins with, if they go on
    std::uint32_t uasCarryLastSeq = 0;   // number of the last packet in uasCarry
};

HARNESS_ONLY void appendPacketSamples(std::vector<std::int16_t>& to, const MemoryPackets& source,
                                      std::size_t from, std::size_t packetSamples) {
    for (std::size_t k = from; k < source.taken(); ++k) {
        const std::int16_t* samples = samplesOf(source.offered[k]);
        to.insert(to.end(), samples, samples + packetSamples);
    }
}

struct Call {
    std::vector<md::Array> outputs;
    bool failed = false;
};

// The array goes in as the call's own (no copy left here), so the command writes into it
// without copying it first; what it wrote is checked in the output.
// The command codes are made once: the module only reads them, so every call shares one.
const md::Array& codeArray(std::int32_t code) {
    static const std::vector<md::Array> codes = [] {
        md::ArrayFactory factory;
        std::vector<md::Array> made;
        for (std::int32_t c = 0; c <= ps::GET_WX_CIP; ++c) made.push_back(factory.createScalar<double>(c));
        return made;
    }();
    return codes[static_cast<std::size_t>(code)];
}

Call run(MexFunction& module, std::int32_t code, std::size_t nargout, md::Array input) {
    Call call;
    std::vector<md::Array> inputs;
    inputs.reserve(2);
    inputs.push_back(codeArray(code));
    inputs.push_back(std::move(input));
    try {
        call.outputs = matlabhost::testing::call(module, nargout, std::move(inputs));
    } catch (const std::exception&) {
        call.failed = true;
    }
    require(module.UDPRem.index() <= module.geometry.packetSamples, "the weather carry-over stays within a packet");
    return call;
}

template <typename T>
const T* elements(const md::Array& array, std::size_t length) {
    const md::TypedArray<T> typed(array);
    require(typed.getNumberOfElements() == length, "an array comes back exactly its length");
    return &*typed.begin();
}

// Read through a const array: a writable one would first copy the shared elements.
double statusOf(const Call& call) {
    const md::TypedArray<double> status(call.outputs[0]);
    return *status.begin();
}

void initPri(MexFunction& module, MemoryPackets& source, Model& model, FuzzedDataProvider& input, bool uas) {
    md::ArrayFactory factory;
    const std::size_t priSamples = module.geometry.priSamples;
    const std::size_t length = arrayLength(input, priSamples);
    md::TypedArray<double> pri = factory.createArray<double>({length, 1});
    if (length) fillWith(&*pri.begin(), length, DoubleFill);
    const std::size_t before = source.taken();
    const Call call = run(module, uas ? ps::INIT_PRI_UAS : ps::INIT_PRI_WX, 2, std::move(pri));
    if (length < priSamples) {
        require(call.failed && source.taken() == before, "a too-small PRI array takes no packet");
        return;
    }
    require(!call.failed, "INIT_PRI with a whole array answers");
    const double* out = elements<double>(call.outputs[1], length);
    require(allEqual(out + priSamples, length - priSamples, DoubleFill), "nothing written past the PRI");
    // Kept UAS samples end where the queue began; once another command took a packet they
    // no longer do, and the next GET_UAS_CIP drops them.
    if (source.taken() > before) model.uasCarry.clear();
    const bool delivered = statusOf(call) == 1;
    if (!delivered) {
        require(allEqual(out, priSamples, DoubleFill), "a give-up leaves the array");
        return;
    }
    require(source.taken() > before, "a PRI comes from a packet");
    const std::int16_t* last = samplesOf(source.offered[source.taken() - 1]);
    require(isFirstPri(out, last, priSamples), "the PRI is the last packet's first");
    if (!uas) model.wxCarry.assign(last, last + module.geometry.packetSamples);
}

void getCip(MexFunction& module, MemoryPackets& source, Model& model, FuzzedDataProvider& input, bool uas) {
    md::ArrayFactory factory;
    const std::size_t packetSamples = module.geometry.packetSamples;
    const std::size_t needed = uas ? module.geometry.uasCipSamples() : module.geometry.wxCipSamples;
    const std::size_t length = arrayLength(input, needed);
    md::TypedArray<std::int16_t> cip = factory.createArray<std::int16_t>({length, 1});
    if (length) fillWith(&*cip.begin(), length, Int16Fill);
    // Mostly all six outputs, for the reason above; else fewer (chosen away from 0 and 255).
    std::size_t nargout = uas ? 6 : 2;
    if (uas && input.ConsumeIntegralInRange<int>(0, 7) == 5) nargout = input.ConsumeIntegralInRange<std::size_t>(2, 5);
    const std::size_t before = source.taken();
    const Call call = run(module, uas ? ps::GET_UAS_CIP : ps::GET_WX_CIP, nargout, std::move(cip));
    if (length < needed) {
        require(call.failed && source.taken() == before, "a too-small CIP array takes no packet");
        return;
    }
    if (call.failed) {
        // Only GET_UAS_CIP with fewer than six outputs, before it takes anything.
        require(uas && nargout < 6 && source.taken() == before, "a call short of outputs takes no packet");
        return;
    }
    require(!uas || nargout == 6, "GET_UAS_CIP answers only with all six outputs");
    if (!uas && source.taken() > before) model.uasCarry.clear();  // another command took packets
    std::vector<std::int16_t>& carry = uas ? model.uasCarry : model.wxCarry;
    require(carry.size() < needed, "never a whole CIP kept");
    // Kept UAS samples go on only with the packet that follows their last one.
    if (uas && !carry.empty() && source.taken() > before &&
        source.offered[before].sequenceNumber != static_cast<std::uint32_t>(model.uasCarryLastSeq + 1))
        carry.clear();
    static std::vector<std::int16_t> stream;  // kept from call to call: no allocation each time
    stream.assign(carry.begin(), carry.end());
    appendPacketSamples(stream, source, before, packetSamples);
    const std::int16_t* out = elements<std::int16_t>(call.outputs[1], length);
    require(allEqual(out + needed, length - needed, Int16Fill), "nothing written past the CIP");
    const bool complete = statusOf(call) == 1;
    if (complete) {
        require(stream.size() >= needed, "a complete CIP has all its samples");
        require(std::memcmp(out, stream.data(), needed * sizeof(std::int16_t)) == 0,
                "a CIP is the carried samples and the packets taken, in order");
        // A CIP that ends on a packet boundary is complete at once: no packet beyond it taken.
        require(stream.size() - needed < packetSamples, "a CIP takes no packet it does not need");
        carry.assign(stream.begin() + static_cast<std::ptrdiff_t>(needed), stream.end());
        if (uas) require(carry.empty(), "UAS CIPs end at a packet boundary");
    } else {
        require(stream.size() < needed, "a time-out comes only short of a CIP");
        require(stream.empty() || std::memcmp(out, stream.data(), stream.size() * sizeof(std::int16_t)) == 0,
                "a timed-out CIP holds what was gathered");
        if (uas) {
            carry = stream;  // kept for the next call
            if (source.taken() > before) model.uasCarryLastSeq = source.offered[source.taken() - 1].sequenceNumber;
        } else {
            require(allEqual(out + stream.size(), needed - stream.size(), std::int16_t(0)), "the unfilled rest is zero");
            carry.clear();
        }
    }
}

}  // namespace

// Every command creates and frees a dozen small host arrays. With AddressSanitizer's
// default quarantine (256 MB) each allocation lands on memory not touched for a long
// while, so a call spent most of its time in page faults and cache misses; a quarantine
// of 16 MB still holds the blocks of thousands of calls (a use after free is caught
// unless that much was freed in between). Alloc and free stacks of 8 frames reach from
// the host's arrays into the command. ASAN_OPTIONS overrides both.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16:malloc_context_size=8"; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The commands write their progress lines to standard output and error, several per
    // call and each flushed: a write to the system each, which cost more than the calls
    // themselves. Both streams now take them and keep nothing. libFuzzer kept its own
    // pointer to the standard error stream when it started, so its reports still go out,
    // and so do require()'s; the sanitizers write to file descriptor 2 directly.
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
    const ps::Geometry geometry = smallGeometry(input);
    auto module = std::make_unique<MexFunction>(geometry);
    module->giveUpWithoutPackets = std::chrono::steady_clock::duration::zero();
    static MemoryPackets source;
    source.reset(geometry.packetSamples);
    module->attachQueue(&source.queue);
    Model model;
    std::uint32_t nextSeq = input.ConsumeIntegral<std::uint32_t>();
    // At most MaxCommands commands per input: each goes through the host's arrays (about
    // 10 us of CPU here under the sanitizers), while packets cost next to nothing.
    int commands = 0;
    for (int steps = 0; steps < 64 && commands < MaxCommands && input.remaining_bytes() > 0; ++steps) {
        const int step = input.ConsumeIntegralInRange<int>(0, 6);
        if (step >= 2 && step <= 5) {
            ++commands;
            source.topUp();
        }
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
            case 2: initPri(*module, source, model, input, true); break;
            case 3: getCip(*module, source, model, input, true); break;
            case 4: initPri(*module, source, model, input, false); break;
            case 5: getCip(*module, source, model, input, false); break;
            default: nextSeq = input.ConsumeIntegral<std::uint32_t>(); break;  // the sender jumps
        }
    }
    module->detachQueue();
    return 0;
}
