// A burst into a growing backlog, packet build: an in-process sender offers --count packets
// at --rate per second (unicast, paced) while the MATLAB thread takes UAS CIPs at no more
// than --drain packets per second, so the queue grows by (rate - drain) per second and the
// listener goes through block after block. Prints what the kernel dropped (the socket
// buffer overflowing while the listener stalled) and the queue's high-water mark.
//
//   packet_backlog_burst --rate 40000 --drain 20000 --count 100000 [--port 13299]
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
#include "RadarPacketGenerator.hpp"
#include "korv_mex/pulsetap.hpp"
#include "matlabhost/testing/ModuleHarness.hpp"

namespace md = matlab::data;
namespace ps = corvid::sdr::pulsetap;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
    double rate = 40000, drain = 20000;
    long count = 100000;
    int port = 13299;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string k = argv[i], v = argv[i + 1];
        if (k == "--rate") rate = std::atof(v.c_str());
        else if (k == "--drain") drain = std::atof(v.c_str());
        else if (k == "--count") count = std::atol(v.c_str());
        else if (k == "--port") port = std::atoi(v.c_str());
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
        std::printf("rate=%.0f offered=%.0f drain=%.0f count=%ld accepted=%llu kernel_drops=%lld high_water=%zu\n",
                    rate, offered, drain, count, static_cast<unsigned long long>(c.datagramsAccepted.load()),
                    static_cast<long long>(c.kernelDrops()),
                    static_cast<std::size_t>(module->packetCollector->queue->highWater()));
#if __has_include("base/ReadyBlockQueue.hpp")
        std::printf("  blocks the listener mapped itself: %llu\n",
                    static_cast<unsigned long long>(module->packetCollector->queue->blocks().fallbackBlocks()));
#endif
        std::fflush(stdout);
        std::fclose(stderr);  // STOP's lines
        matlabhost::testing::call(*module, 1, {f.createScalar<std::int32_t>(ps::STOP)});
    } catch (const std::exception& e) {
        std::fprintf(stderr, "packet_backlog_burst: %s\n", e.what());
        return 1;
    }
    return 0;
}
