// The packet build as a receiver: drives its MexFunction the way a MATLAB loop would
// (START, then GET_UAS_CIP over and over with the same int16 array) and counts what the
// CIPs bring. Sample 0 of packet n is n * 13856 mod 65536, which names n mod 2048, so the
// packets missing between two delivered ones are read from the samples themselves.
//
// Rate mode (default): waits for radarsim's traffic and ends once the last offered packet
// was taken, or when a request gives up after its silence limit. Prints the same key=value
// line as raw_receiver.
// Latency mode (--latency N): an in-process sender sends N CIPs of 80 packets while the
// MATLAB thread waits inside GET_UAS_CIP; each sample is the time from the send of the
// CIP's last packet to the return of the request.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "InPlaceRequest.hpp"
#include "ModuleReport.hpp"
#include "RadarPacketGenerator.hpp"
#include "ReceiverOptions.hpp"
#include "UdpSender.hpp"
#include "korv_mex/pulsetap.hpp"
#include "matlabhost/testing/ModuleHarness.hpp"

namespace md = matlab::data;
namespace ps = corvid::sdr::pulsetap;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t PacketsPerCip = ps::UasCipInt16s / corvid::sdr::PacketLenInt16s;  // 80

// n mod 2048 from sample 0 of packet n: 13856 = 32 * 433, and 433 is odd, so invertible.
class PacketNumberDecoder {
public:
    PacketNumberDecoder() {
        for (std::uint32_t x = 1; x < 2048; x += 2)
            if ((433u * x) % 2048u == 1u) inverse_ = x;
    }
    std::uint32_t decode(std::int16_t sample0) const {
        const std::uint32_t m = static_cast<std::uint16_t>(sample0) / 32u;
        return (m * inverse_) % 2048u;
    }

private:
    std::uint32_t inverse_ = 1;
};

struct Tally {
    long accepted = 0, missing = 0;
    bool any = false;
    std::uint32_t last = 0;  // packet number mod 2048 of the last packet taken
    PacketNumberDecoder decoder;

    void take(const std::int16_t* cip, std::size_t packets) {
        for (std::size_t k = 0; k < packets; ++k) {
            const std::uint32_t n = decoder.decode(cip[k * corvid::sdr::PacketLenInt16s]);
            if (any) missing += static_cast<long>((n - last - 1u) & 2047u);
            any = true;
            last = n;
            ++accepted;
        }
    }
};

std::unique_ptr<MexFunction> startModule(const benchrx::Options& o) {
    auto module = std::make_unique<MexFunction>();
    module->addr = o.address;
    module->port = o.port;
    md::ArrayFactory f;
    matlabhost::testing::call(*module, 1, {f.createScalar<std::int32_t>(ps::START)});
    if (!module->packetCollector) {
        std::fprintf(stderr, "packet_module_receiver: START did not start a collector\n");
        std::exit(1);
    }
    return module;
}

// One GET_UAS_CIP with `buffer` moved in and back out, as MATLAB's in-place call would.
double requestCip(MexFunction& module, md::Array& buffer) {
    auto out = benchcall::requestInPlace(module, 6, ps::GET_UAS_CIP, buffer);
    return md::TypedArray<double>(out[0])[0];
}

const std::int16_t* samplesOf(const md::Array& buffer) {
    const md::TypedArray<std::int16_t> typed(buffer);
    return &*typed.begin();
}

int rateMode(const benchrx::Options& o) {
    auto module = startModule(o);
    std::fprintf(benchrx::results(),
                 "ready granted_rcvbuf=%d\n", module->packetCollector->client.grantedReceiveBufferBytes());
    std::fflush(benchrx::results());
    md::ArrayFactory f;
    md::Array buffer = f.createArray<std::int16_t>({ps::UasCipInt16s, 1});
    Tally tally;
    Clock::time_point first{}, last{};
    for (;;) {
        const std::uint64_t before = module->pcount;
        const double status = requestCip(*module, buffer);
        const std::size_t taken = static_cast<std::size_t>(module->pcount - before);
        if (status == 1.0) {
            last = Clock::now();
            if (tally.accepted == 0) first = last;
            tally.take(samplesOf(buffer), taken);
        } else {
            // Gave up on silence: its packets wait in the module's carry-over; they were taken.
            tally.accepted += static_cast<long>(taken);
            break;
        }
        if (o.count > 0 && static_cast<long>(module->lastSeq) + 1 >= o.count) break;
    }
    const double seconds = std::chrono::duration<double>(last - first).count();
    const long seqSpan = static_cast<long>(module->lastSeq) + 1;  // radarsim numbers from 0
    // The worker's CPU while it still runs; the counters after STOP, when the listener has
    // counted its last packet (it counts each one just after queueing it, so a read while it
    // runs may lag the packets already taken by one).
    const double workerCpu = benchrx::workerCpuSeconds();
    matlabhost::testing::call(*module, 1, {f.createScalar<std::int32_t>(ps::STOP)});
    std::fprintf(benchrx::results(),
                 "mode=packet-module received=%ld accepted=%ld wrong_length=0 last_seq=%llu missing=%ld "
                 "missing_by_seq=%ld seconds=%.3f cpu_worker_s=%.3f%s\n",
                 tally.accepted, tally.accepted, static_cast<unsigned long long>(module->lastSeq), tally.missing,
                 seqSpan - tally.accepted, seconds, workerCpu, benchrx::debugPairs(*module, ps::DEBUG).c_str());
    std::fflush(benchrx::results());
    return 0;
}

int latencyMode(const benchrx::Options& o) {
    auto module = startModule(o);
    std::fprintf(benchrx::results(),
                 "ready granted_rcvbuf=%d\n", module->packetCollector->client.grantedReceiveBufferBytes());
    std::fflush(benchrx::results());
    std::atomic<long> requestsEntered{0};       // MATLAB thread: about to call for CIP r
    std::atomic<long> lastSendNanos{0};         // sender: time of CIP r's last send
    std::atomic<long> cipsSent{0};
    std::thread sender([&] {
        try {
            netcheck::UdpSender udp(o.address, static_cast<std::uint16_t>(o.port));
            radarsim::PacketGenerator generator(radarsim::Schedule{});
            const auto spacing = std::chrono::nanoseconds(static_cast<long>(1e9 / o.latencyRate));
            for (long r = 0; r < o.latencyCips; ++r) {
                while (requestsEntered.load() <= r) std::this_thread::yield();
                // Let the request reach its wait before the CIP's packets arrive.
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                auto due = Clock::now();
                for (std::size_t k = 0; k < PacketsPerCip; ++k) {
                    while (Clock::now() < due) {
                    }
                    const radarsim::Datagram d = generator.next();
                    if (k + 1 == PacketsPerCip)
                        lastSendNanos.store(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                Clock::now().time_since_epoch()).count());
                    udp.send(d.bytes, d.length);
                    due += spacing;
                }
                cipsSent.store(r + 1);
            }
        } catch (const std::exception& e) {
            std::fprintf(stderr, "packet_module_receiver: sender: %s\n", e.what());
        }
    });
    md::ArrayFactory f;
    md::Array buffer = f.createArray<std::int16_t>({ps::UasCipInt16s, 1});
    std::vector<double> micros;
    micros.reserve(static_cast<std::size_t>(o.latencyCips));
    long failed = 0;
    for (long r = 0; r < o.latencyCips; ++r) {
        requestsEntered.store(r + 1);
        const double status = requestCip(*module, buffer);
        const long returned =
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
        if (status != 1.0 || cipsSent.load() < r) {
            ++failed;
            continue;
        }
        micros.push_back(static_cast<double>(returned - lastSendNanos.load()) / 1000.0);
    }
    sender.join();
    std::fprintf(benchrx::results(),
                 "mode=packet-module-latency cips=%zu failed=%ld median_us=%.1f p99_us=%.1f max_us=%.1f\n",
                 micros.size(), failed, benchrx::quantile(micros, 0.5), benchrx::quantile(micros, 0.99),
                 benchrx::quantile(micros, 1.0));
    std::fflush(benchrx::results());
    matlabhost::testing::call(*module, 1, {f.createScalar<std::int32_t>(ps::STOP)});
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    (void)benchrx::results();  // before START: the module's messages go to /dev/null
    const benchrx::Options o = benchrx::parse(argc, argv, "224.0.0.10");
    try {
        return o.latencyCips > 0 ? latencyMode(o) : rateMode(o);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "packet_module_receiver: %s\n", e.what());
        return 1;
    }
}
