// CIP assembly of the stream build, in process: GET_UAS_CIP and GET_WX_CIP with the
// datagrams they need already queued (sent over loopback to the module's own producer
// before each timed call), each beside the copy floor of the same bytes; and the two zero
// searches over marker-free stream, in bytes of stream searched per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <vector>

#include "BoundedWait.hpp"
#include "CopyFloor.hpp"
#include "DeliveryBookkeeping.hpp"
#include "InPlaceRequest.hpp"
#include "PulseExtraction.hpp"
#include "StreamPattern.hpp"
#include "TestSupport.hpp"
#include "UdpSender.hpp"
#include "matlabhost/testing/ModuleHarness.hpp"
#include "pulsetap.hpp"

namespace md = matlab::data;

namespace {

using namespace corvid::sdr::pulsetap;  // the build's command codes

constexpr std::size_t UasCip = 1067520, WxCip = 2039520;
constexpr std::size_t Samples = Samples_Per_Datagram;
// Datagrams a CIP may need: its own, rounded up, and one for a carry that starts mid-datagram.
constexpr std::size_t datagramsFor(std::size_t samples) { return (samples + Samples - 1) / Samples + 1; }

struct Rig {
    Rig() : port(testsupport::freeUdpPort()), datagram(Samples) {
        module = std::make_unique<MexFunction>();
        module->addr = "127.0.0.1";
        module->port = port;
        call(1, {f.createScalar<std::int32_t>(START)});
        sender = std::make_unique<netcheck::UdpSender>("127.0.0.1", port);
    }
    ~Rig() { call(1, {f.createScalar<std::int32_t>(STOP)}); }

    std::vector<md::Array> call(std::size_t nargout, std::vector<md::Array> inputs) {
        return matlabhost::testing::call(*module, nargout, std::move(inputs));
    }
    std::size_t queued() const { return module->queue->size(); }
    // Sends in small batches (the socket keeps the kernel's default buffer, about 25 datagrams) until `datagrams` wait.
    void topUp(std::size_t datagrams) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (queued() < datagrams) {
            if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("queue did not fill");
            const std::size_t before = queued();
            const std::size_t batch = std::min<std::size_t>(16, datagrams - before);
            for (std::size_t i = 0; i < batch; ++i) {
                pattern.fill(datagram.data(), static_cast<std::int32_t>(Samples));
                sender->send(datagram.data(), Datagram_Bytes);
            }
            benchwait::waitFor([&] { return queued() >= before + batch; }, std::chrono::milliseconds(200));
        }
    }

    md::ArrayFactory f;
    std::uint16_t port;
    streamsim::StreamGenerator pattern{streamsim::Mode::Uas, 0};
    std::vector<std::uint16_t> datagram;
    std::unique_ptr<MexFunction> module;
    std::unique_ptr<netcheck::UdpSender> sender;
};

void request(benchmark::State& state, std::int32_t command, std::size_t elements) {
    Rig rig;
    md::Array buffer = rig.f.createArray<std::int16_t>({elements, 1});
    for (auto _ : state) {
        state.PauseTiming();
        rig.topUp(datagramsFor(elements));
        state.ResumeTiming();
        auto out = benchcall::requestInPlace(*rig.module, 2, command, buffer);
        if (md::TypedArray<double>(out[0])[0] != 1.0) {
            state.SkipWithError("request did not deliver");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * elements * sizeof(std::int16_t)));
}

// Floor for a CIP of `elements` samples: the datagrams it spans, each copied out of its slot,
// and exactly `elements` samples into the caller's array.
void floorFor(benchmark::State& state, std::size_t elements) {
    const std::size_t datagrams = (elements + Samples - 1) / Samples;
    benchfloor::copyFloor(state, datagrams, Datagram_Bytes, Datagram_Bytes, elements * 2);
}

void BM_stream_GET_UAS_CIP(benchmark::State& state) { request(state, GET_UAS_CIP, UasCip); }
void BM_stream_GET_UAS_CIP_floor(benchmark::State& state) { floorFor(state, UasCip); }
void BM_stream_GET_WX_CIP(benchmark::State& state) { request(state, GET_WX_CIP, WxCip); }
void BM_stream_GET_WX_CIP_floor(benchmark::State& state) { floorFor(state, WxCip); }

// 256 datagrams (2 MiB) of stream with every marker replaced: each search reads its datagram
// to the end, as it does on all the stream between two markers.
std::vector<std::uint16_t> markerFreeStream() {
    streamsim::StreamGenerator pattern(streamsim::Mode::Uas, 0);
    std::vector<std::uint16_t> stream(256 * Samples);
    pattern.fill(stream.data(), static_cast<std::int32_t>(stream.size()));
    for (auto& s : stream)
        if (s == 0) s = 1;
    return stream;
}

void BM_zero_search_UAS_block(benchmark::State& state) {
    const auto stream = markerFreeStream();
    std::int32_t bCount = 0;
    const corvid::base::Messages messages(false);  // a marker-free stream prints nothing
    for (auto _ : state) {
        for (std::size_t d = 0; d < stream.size(); d += Samples)
            benchmark::DoNotOptimize(pulse::findMarkerBlock(&stream[d], bCount, messages));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size() * 2));
}

void BM_zero_search_WX_run(benchmark::State& state) {
    const auto stream = markerFreeStream();
    std::int32_t zCount = 0;
    for (auto _ : state) {
        for (std::size_t d = 0; d < stream.size(); d += Samples)
            benchmark::DoNotOptimize(pulse::findMarkerRun(&stream[d], zCount));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size() * 2));
}

// LAST_CIP's share of a UAS CIP of the stream: its 261 takes without and with the
// bookkeeping (the datagram's number and stamp per take, the places once per delivery).
void uasTakes(benchmark::State& state, bool bookkeeping) {
    StreamTally tally;
    StreamDelivery delivery;
    benchbook::takes<UDPStruct>(
        state, datagramsFor(UasCip) - 1, bookkeeping,
        [](DatagramQueue& queue, std::size_t) { (void)queue.push(UDP::ReceiveCounters::steadyNanos()); },
        [](const UDPStruct& slot) { return static_cast<std::uint32_t>(slot.data[0]); },
        [&](std::int64_t stamp, std::uint32_t) {
            ++tally.datagramsTaken;
            tally.packStamp = stamp;
        },
        [&] {
            delivery.delivered("GET_UAS_CIP", "CIP", "UAS", StreamPlace{1, 0, 1},
                               StreamPlace{tally.datagramsTaken, 0, tally.packStamp}, false, StreamPlace{});
        });
    benchmark::DoNotOptimize(delivery);
}
void BM_stream_UAS_takes(benchmark::State& state) { uasTakes(state, false); }
void BM_stream_UAS_takes_LAST_CIP(benchmark::State& state) { uasTakes(state, true); }

}  // namespace

BENCHMARK(BM_stream_GET_UAS_CIP)->Iterations(150)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_stream_GET_UAS_CIP_floor)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_stream_GET_WX_CIP)->Iterations(100)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_stream_GET_WX_CIP_floor)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_stream_UAS_takes)->Iterations(1000)->UseRealTime()->Unit(benchmark::kNanosecond);
BENCHMARK(BM_stream_UAS_takes_LAST_CIP)->Iterations(1000)->UseRealTime()->Unit(benchmark::kNanosecond);
BENCHMARK(BM_zero_search_UAS_block)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_zero_search_WX_run)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
