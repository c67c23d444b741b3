// A burst into a growing backlog, packet build, in two forms.
//
// In-process sender (default): it offers --count packets at --rate per second (unicast,
// paced) while the MATLAB thread takes UAS CIPs at no more than --drain packets per second,
// so the queue grows by (rate - drain) per second and the listener goes through block after
// block. Prints what the kernel dropped (the socket buffer overflowing while the listener
// stalled) and the queue's high-water mark.
//
//   packet_backlog_burst --rate 40000 --drain 20000 --count 100000 [--port 13299]
//
// A script that is busy (--external: the traffic comes from another program, the
// benchmark's blast_sender): START, then no request at all while --count packets arrive,
// until the traffic has stopped (no new packet for 300 ms), then a drain: GET_UAS_CIP over
// and over until every packet sent was taken or a request gives up. Prints "ready" with the
// queue's bound (capacity, in packets) once started and, at the end, the packets taken
// (accepted=), the kernel's drops, the high-water mark, the drain's time and DEBUG's figures
// (queueUnreadyBlocks: the blocks the listener had to map itself, none when the tending
// thread kept ahead of it).
//
//   packet_backlog_burst --external 1 --count 160000 [--port 13299]
//   packet_backlog_burst --bound-only 1: START, print the bound, STOP.
// Unicast on 127.0.0.1: run it inside scripts/run-isolated.sh like every receiver.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "InPlaceRequest.hpp"
#include "ModuleReport.hpp"
#include "RadarPacketGenerator.hpp"
#include "korv_mex/pulsetap.hpp"
#include "matlabhost/testing/ModuleHarness.hpp"

namespace md = matlab::data;
namespace ps = corvid::sdr::pulsetap;
using Clock = std::chrono::steady_clock;

namespace {

// The busy script (--external): see the top of the file. The module is started. With
// `count` 0 (--bound-only) only the ready line.
int busyThenDrain(MexFunction& module, long count) {
    auto& c = module.packetCollector->counters;
    const std::string pairs = benchrx::debugPairs(module, ps::DEBUG);
    const std::size_t at = pairs.find("dbg_queueCapacity=");
    const std::string bound = at == std::string::npos ? "0" : pairs.substr(at + 18, pairs.find(' ', at) - at - 18);
    std::fprintf(benchrx::results(), "ready granted_rcvbuf=%d bound_packets=%s\n",
                 module.packetCollector->client.grantedReceiveBufferBytes(), bound.c_str());
    std::fflush(benchrx::results());
    if (count <= 0) return 0;
    // No request until the traffic has come and gone (bounded: a minute for the first
    // packet, 300 ms of quiet after the last).
    const auto firstLimit = Clock::now() + std::chrono::minutes(1);
    while (c.datagramsAccepted.load() == 0 && Clock::now() < firstLimit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto first = Clock::now();
    auto seen = c.datagramsAccepted.load();
    auto lastChange = Clock::now();
    while (Clock::now() - lastChange < std::chrono::milliseconds(300) && static_cast<long>(seen) < count) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const auto now = c.datagramsAccepted.load();
        if (now != seen) {
            seen = now;
            lastChange = Clock::now();
        }
    }
    const double busySeconds = std::chrono::duration<double>(Clock::now() - first).count();
    const auto highWater = static_cast<std::size_t>(module.packetCollector->queue->highWater());
    md::ArrayFactory f;
    md::Array buffer = f.createArray<std::int16_t>({ps::UasCipInt16s, 1});
    long taken = 0, cips = 0;
    const auto drainStart = Clock::now();
    while (taken < count) {
        const std::uint64_t before = module.pcount;
        auto out = benchcall::requestInPlace(module, 6, ps::GET_UAS_CIP, buffer);
        taken += static_cast<long>(module.pcount - before);
        if (md::TypedArray<double>(out[0])[0] != 1.0) break;  // gave up: nothing more came
        ++cips;
    }
    const double drainSeconds = std::chrono::duration<double>(Clock::now() - drainStart).count();
    std::fprintf(benchrx::results(),
                 "mode=backlog-burst count=%ld accepted=%ld queued=%llu kernel_drops=%lld high_water=%zu "
                 "busy_s=%.3f drain_s=%.3f cips=%ld%s\n",
                 count, taken, static_cast<unsigned long long>(c.datagramsAccepted.load()),
                 static_cast<long long>(c.kernelDrops()), highWater, busySeconds, drainSeconds,
                 cips, benchrx::debugPairs(module, ps::DEBUG).c_str());
    std::fflush(benchrx::results());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    (void)benchrx::results();  // before START: the module's messages go to /dev/null
    double rate = 40000, drain = 20000;
    long count = 100000;
    int port = 13299;
    bool external = false, boundOnly = false;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string k = argv[i], v = argv[i + 1];
        if (k == "--rate") rate = std::atof(v.c_str());
        else if (k == "--drain") drain = std::atof(v.c_str());
        else if (k == "--count") count = std::atol(v.c_str());
        else if (k == "--port") port = std::atoi(v.c_str());
        else if (k == "--external") external = v != "0";
        else if (k == "--bound-only") boundOnly = v != "0";
        else {
            std::fprintf(stderr, "%s: unknown option %s\n", argv[0], k.c_str());
            return 2;
        }
    }
    try {
        auto module = std::make_unique<MexFunction>();
        module->addr = "127.0.0.1";
        module->port = port;
        md::ArrayFactory f;
        matlabhost::testing::call(*module, 1, {f.createScalar<std::int32_t>(ps::START)});
        if (!module->packetCollector) return 1;
        if (external || boundOnly) {
            const int status = busyThenDrain(*module, boundOnly ? 0 : count);
            std::fclose(stderr);  // STOP's lines
            matlabhost::testing::call(*module, 1, {f.createScalar<std::int32_t>(ps::STOP)});
            return status;
        }
        std::atomic<bool> sent{false};
        double offered = 0;
        std::thread sender([&] {
            // A plain sendto per packet: the fastest a single sender goes here.
            const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(static_cast<std::uint16_t>(port));
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            // Packets made before the run and sent round (their numbers repeat; only the
            // kernel's drops are counted here), so that making them never paces the sender.
            radarsim::PacketGenerator generator(radarsim::Schedule{});
            constexpr std::size_t Made = 1024;
            std::vector<unsigned char> packets;
            std::size_t length = 0;
            for (std::size_t k = 0; k < Made; ++k) {
                const radarsim::Datagram d = generator.next();
                length = d.length;
                const auto* bytes = static_cast<const unsigned char*>(d.bytes);
                packets.insert(packets.end(), bytes, bytes + d.length);
            }
            const auto spacing = std::chrono::nanoseconds(static_cast<long>(1e9 / rate));
            const auto begin = Clock::now();
            auto due = begin;
            for (long n = 0; n < count; ++n) {
                while (Clock::now() < due) {
                }
                (void)::sendto(fd, packets.data() + (n % Made) * length, length, 0,
                               reinterpret_cast<const sockaddr*>(&to), sizeof to);
                due += spacing;
            }
            offered = count / std::chrono::duration<double>(Clock::now() - begin).count();
            ::close(fd);
            sent = true;
        });
        md::Array buffer = f.createArray<std::int16_t>({ps::UasCipInt16s, 1});
        const auto perCip = std::chrono::duration<double>(80.0 / drain);
        auto next = Clock::now();
        while (!sent) {
            (void)benchcall::requestInPlace(*module, 6, ps::GET_UAS_CIP, buffer);
            next += std::chrono::duration_cast<Clock::duration>(perCip);
            std::this_thread::sleep_until(next);
        }
        sender.join();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        auto& c = module->packetCollector->counters;
        std::fprintf(benchrx::results(),
                     "rate=%.0f offered=%.0f drain=%.0f count=%ld accepted=%llu kernel_drops=%lld high_water=%zu\n",
                     rate, offered, drain, count, static_cast<unsigned long long>(c.datagramsAccepted.load()),
                     static_cast<long long>(c.kernelDrops()),
                     static_cast<std::size_t>(module->packetCollector->queue->highWater()));
#if __has_include("base/ReadyBlockQueue.hpp")
        std::fprintf(benchrx::results(), "  blocks the listener mapped itself: %llu\n",
                     static_cast<unsigned long long>(module->packetCollector->queue->blocks().fallbackBlocks()));
#endif
        std::fflush(benchrx::results());
        std::fclose(stderr);  // STOP's lines
        matlabhost::testing::call(*module, 1, {f.createScalar<std::int32_t>(ps::STOP)});
    } catch (const std::exception& e) {
        std::fprintf(stderr, "packet_backlog_burst: %s\n", e.what());
        return 1;
    }
    return 0;
}
