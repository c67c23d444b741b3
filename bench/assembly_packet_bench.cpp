// CIP assembly of the packet build, in process: GET_UAS_CIP and GET_WX_CIP with the packets
// they need already queued (sent over loopback to the module's own collector before each
// timed call), each beside the copy floor of the same bytes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "BoundedWait.hpp"
#include "CopyFloor.hpp"
#include "DeliveryBookkeeping.hpp"
#include "InPlaceRequest.hpp"
#include "RadarPacketGenerator.hpp"
#include "TestSupport.hpp"
#include "UdpSender.hpp"
#include "korv_mex/pulsetap.hpp"
#include "matlabhost/testing/ModuleHarness.hpp"

namespace md = matlab::data;
namespace ps = corvid::sdr::pulsetap;
using corvid::sdr::PacketLenInt16s;
using corvid::sdr::TarnPacketBytes;

namespace {

constexpr std::size_t UasPackets = ps::UasCipInt16s / PacketLenInt16s;  // 80
constexpr std::size_t WxPackets = ps::WxCipInt16s / PacketLenInt16s;    // 15

// A started module on a loopback port of its own, and a sender that keeps its queue topped up.
struct Rig {
    Rig() : port(testsupport::freeUdpPort()), generator(radarsim::Schedule{}) {
        module = std::make_unique<MexFunction>();
        module->addr = "127.0.0.1";
        module->port = port;
        call(1, {f.createScalar<std::int32_t>(ps::START)});
        sender = std::make_unique<netcheck::UdpSender>("127.0.0.1", port);
    }
    ~Rig() { call(1, {f.createScalar<std::int32_t>(ps::STOP)}); }

    std::vector<md::Array> call(std::size_t nargout, std::vector<md::Array> inputs) {
        return matlabhost::testing::call(*module, nargout, std::move(inputs));
    }
    // Sends until `packets` wait in the queue (bounded: a lost datagram is simply resent).
    void topUp(std::size_t packets) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (module->packetCollector->getQueueSize() < packets) {
            if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("queue did not fill");
            const std::size_t missing = packets - module->packetCollector->getQueueSize();
            for (std::size_t i = 0; i < missing; ++i) {
                const radarsim::Datagram d = generator.next();
                sender->send(d.bytes, d.length);
            }
            benchwait::waitFor([&] { return module->packetCollector->getQueueSize() >= packets; },
                                   std::chrono::milliseconds(200));
        }
    }

    md::ArrayFactory f;
    std::uint16_t port;
    radarsim::PacketGenerator generator;
    std::unique_ptr<MexFunction> module;
    std::unique_ptr<netcheck::UdpSender> sender;
};

void request(benchmark::State& state, std::int32_t command, std::size_t elements, std::size_t packetsPerCall,
             std::size_t nargout) {
    Rig rig;
    md::Array buffer = rig.f.createArray<std::int16_t>({elements, 1});
    for (auto _ : state) {
        state.PauseTiming();
        rig.topUp(packetsPerCall);
        state.ResumeTiming();
        auto out = benchcall::requestInPlace(*rig.module, nargout, command, buffer);
        if (md::TypedArray<double>(out[0])[0] != 1.0) {
            state.SkipWithError("request did not deliver");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * elements * sizeof(std::int16_t)));
}

void BM_packet_GET_UAS_CIP(benchmark::State& state) { request(state, ps::GET_UAS_CIP, ps::UasCipInt16s, UasPackets, 6); }
void BM_packet_GET_UAS_CIP_floor(benchmark::State& state) {
    benchfloor::copyFloor(state, UasPackets, TarnPacketBytes, PacketLenInt16s * 2, ps::UasCipInt16s * 2);
}
void BM_packet_GET_UAS_CIP_floor_ring(benchmark::State& state) {
    benchfloor::copyFloor(state, UasPackets, TarnPacketBytes, PacketLenInt16s * 2, ps::UasCipInt16s * 2,
                          MexFunction::Collector::blockElements);
}
// In steady state a weather CIP takes 15 packets and carries one packet's rest to the next;
// one more keeps the first call (which starts with no carry-over) from waiting.
void BM_packet_GET_WX_CIP(benchmark::State& state) { request(state, ps::GET_WX_CIP, ps::WxCipInt16s, WxPackets + 1, 2); }
void BM_packet_GET_WX_CIP_floor(benchmark::State& state) {
    benchfloor::copyFloor(state, WxPackets, TarnPacketBytes, PacketLenInt16s * 2, ps::WxCipInt16s * 2);
}

// LAST_CIP's share of a UAS CIP: its 80 takes without and with the bookkeeping.
void uasTakes(benchmark::State& state, bool bookkeeping) {
    using Slot = corvid::sdr::PacketSlot<corvid::sdr::TarnPacket>;
    radarsim::PacketGenerator generator(radarsim::Schedule{});
    ps::PacketSpan span;
    ps::PacketDelivery delivery;
    benchbook::takes<Slot>(
        state, UasPackets, bookkeeping,
        [&](corvid::base::CountedQueue<Slot>& queue, std::size_t) {
            (void)queue.push(UDP::ReceiveCounters::steadyNanos(), generator.next().bytes);
        },
        [](const Slot& slot) { return slot.value.header.sequenceNumber; },
        [&](std::int64_t stamp, std::uint32_t number) { span.add(number, stamp); },
        [&] {
            delivery.delivered("GET_UAS_CIP", "CIP", "UAS", span);
            span.clear();
        });
    benchmark::DoNotOptimize(delivery);
}
void BM_packet_UAS_takes(benchmark::State& state) { uasTakes(state, false); }
void BM_packet_UAS_takes_LAST_CIP(benchmark::State& state) { uasTakes(state, true); }

}  // namespace

BENCHMARK(BM_packet_GET_UAS_CIP)->Iterations(300)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_packet_GET_UAS_CIP_floor)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_packet_GET_UAS_CIP_floor_ring)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_packet_GET_WX_CIP)->Iterations(1000)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_packet_GET_WX_CIP_floor)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_packet_UAS_takes)->Iterations(3000)->UseRealTime()->Unit(benchmark::kNanosecond);
BENCHMARK(BM_packet_UAS_takes_LAST_CIP)->Iterations(3000)->UseRealTime()->Unit(benchmark::kNanosecond);

BENCHMARK_MAIN();
