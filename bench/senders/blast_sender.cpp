// The benchmark's sender: radar packets as radarsim makes them (--kind packet) or streamsim's
// stream (--kind stream), sent in order with sendmmsg batches, so that the sender is not
// what limits a receive-rate figure. Making a packet costs more than sending it (about 30 us
// for fillPacket's 13,856 samples), so nothing is made while the clock runs: packet samples
// repeat every 2048 packets, so 2048 packets are made before the run and packet n is sent
// from slot n mod 2048 with its sequence number written in (navigation and time stamps
// repeat with the samples, which no receiver here reads). Stream datagrams do not repeat:
// generator threads make them into a ring ahead of the sending thread. One sending thread
// per destination keeps the order: every receiver reads sequence from the order of arrival,
// and several threads sending to one destination would interleave their batches. With
// several ports (--port 13251,13252: the same stream to two receivers) each port has its
// own sending thread and socket.
//
// It ends with one line for the harness: what it sent, how long it took and the rate it
// achieved ("(N datagrams/s"), plus "short=1" when that rate fell below 97% of the rate
// asked for (a step the harness then marks instead of counting).
//
// Multicast is sent only inside a private namespace: one with no interface but the
// loopback, or, with --allow-veth, one whose other interfaces are all veth ends (the
// fan-out bench and test build such namespaces, joined by a bridge, inside the private one).
#include <arpa/inet.h>
#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "NetworkIsolation.hpp"
#include "RadarPacketGenerator.hpp"
#include "StreamPattern.hpp"
#include "korv_radar_8chan/tarnpacket.hpp"

using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t StreamDatagramBytes = 8192;  // 4096 samples
constexpr std::size_t StreamSamples = StreamDatagramBytes / 2;
// Stream: 4096 slots (32 MB), far more than the sender ever runs ahead of itself.
constexpr std::size_t RingSlots = 4096;
// Packets: one period of the sample pattern (n * 13856 mod 65536 repeats after 2048 packets).
constexpr std::size_t PacketPeriod = 2048;
constexpr unsigned MaxBatch = 64;

struct Options {
    std::string kind = "packet";
    std::string address = "224.0.0.10";
    std::vector<int> ports{13251};  // each datagram goes to every port, in the same batch
    double rate = 0;   // datagrams per second (0: as fast as it goes)
    long count = 1000;
    int generators = 4;
    int ttl = 1;
    bool allowVeth = false;
};

[[noreturn]] void usage(const char* why) {
    std::fprintf(stderr,
                 "blast_sender: %s\n"
                 "usage: blast_sender [--kind packet|stream] [--addr A] [--port P[,P2...]] [--rate R (0: unpaced)]\n"
                 "                    [--count N] [--generators T] [--ttl N] [--allow-veth]\n",
                 why);
    std::exit(2);
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string k = argv[i];
        if (k == "--allow-veth") {
            o.allowVeth = true;
            continue;
        }
        if (i + 1 >= argc) usage(("no value for " + k).c_str());
        const std::string v = argv[++i];
        if (k == "--kind") o.kind = v;
        else if (k == "--addr") o.address = v;
        else if (k == "--port") {  // one port, or several separated by commas
            o.ports.clear();
            for (std::size_t at = 0; at <= v.size();) {
                const std::size_t comma = std::min(v.find(',', at), v.size());
                o.ports.push_back(std::atoi(v.substr(at, comma - at).c_str()));
                at = comma + 1;
            }
        }
        else if (k == "--rate") o.rate = std::atof(v.c_str());
        else if (k == "--count") o.count = std::atol(v.c_str());
        else if (k == "--generators") o.generators = std::atoi(v.c_str());
        else if (k == "--ttl") o.ttl = std::atoi(v.c_str());
        else usage(("unknown option " + k).c_str());
    }
    if (o.kind != "packet" && o.kind != "stream") usage("--kind is packet or stream");
    for (int p : o.ports)
        if (p < 1 || p > 65535) usage("a port is out of range");
    if (o.count < 1 || o.rate < 0 || o.generators < 1 || o.generators > 8 || o.ttl < 0 || o.ttl > 255)
        usage("a value is out of range");
    return o;
}

// The driver behind an interface name ("veth" for a veth end), or "" when it has none.
std::string driverOf(int fd, const char* name) {
    ethtool_drvinfo info{};
    info.cmd = ETHTOOL_GDRVINFO;
    ifreq request{};
    std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
    request.ifr_data = reinterpret_cast<char*>(&info);
    if (::ioctl(fd, SIOCETHTOOL, &request) != 0) return "";
    return info.driver;
}

// True when every interface of this namespace is the loopback, a bridge or a veth end.
bool onlyVethAndLoopback() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    struct if_nameindex* interfaces = if_nameindex();
    bool ok = interfaces != nullptr && fd >= 0;
    for (auto* e = interfaces; ok && e->if_index != 0; ++e) {
        if (std::strcmp(e->if_name, "lo") == 0) continue;
        const std::string driver = driverOf(fd, e->if_name);
        ok = driver == "veth" || driver == "bridge";
    }
    if (interfaces) if_freenameindex(interfaces);
    if (fd >= 0) ::close(fd);
    return ok;
}

// A socket for the next port of o.ports (its address appended to `to`).
int openSocket(const Options& o, std::vector<sockaddr_in>& to) {
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(o.ports[to.size()]));
        if (inet_pton(AF_INET, o.address.c_str(), &a.sin_addr) != 1) usage("--addr is no IPv4 address");
        to.push_back(a);
    }
    const bool multicast = netcheck::isMulticastAddress(o.address);
    const bool isolated = netcheck::insideIsolatedNetwork();
    if (multicast && !isolated && !(o.allowVeth && onlyVethAndLoopback())) {
        std::fprintf(stderr, "blast_sender: refusing to send multicast to %s: this namespace has an interface "
                             "that could reach a real network (run it through scripts/run-isolated.sh)\n",
                     o.address.c_str());
        std::exit(1);
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
        std::perror("blast_sender: socket");
        std::exit(1);
    }
    // 64 MiB: a whole batch of packets always fits (SO_SNDBUFFORCE needs CAP_NET_ADMIN).
    int sendBuffer = 64 << 20;
    if (::setsockopt(fd, SOL_SOCKET, SO_SNDBUFFORCE, &sendBuffer, sizeof sendBuffer) != 0)
        (void)::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
    if (multicast) {
        const unsigned char loop = 1, ttl = static_cast<unsigned char>(o.ttl);
        ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop);
        ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
        if (isolated) {  // the loopback is the only way out; with veth ends the route decides
            in_addr loopback{};
            loopback.s_addr = htonl(INADDR_LOOPBACK);
            ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &loopback, sizeof loopback);
        }
    }
    return fd;
}

// Datagram n of streamsim's UAS stream (offset 0), PRI by PRI: within a PRI, sampleValue
// counts up by one through 1..65535, so only each PRI's first value is computed
// (StreamGenerator::sample computes every sample and is ten times slower). Checked against
// StreamGenerator at start-up (streamMatchesPattern).
void fillStreamDatagram(long n, std::uint16_t* samples) {
    const streamsim::Layout layout = streamsim::layoutOf(streamsim::Mode::Uas);
    std::int64_t g = static_cast<std::int64_t>(n) * static_cast<std::int64_t>(StreamSamples);
    std::size_t k = 0;
    while (k < StreamSamples) {
        const std::int64_t pri = g / layout.priLength;
        std::int32_t index = static_cast<std::int32_t>(g % layout.priLength);
        std::uint32_t value = streamsim::sampleValue(pri, index);
        for (; index < layout.priLength && k < StreamSamples; ++index, ++k, ++g) {
            const bool marker = index >= layout.markerFirst && index < layout.markerFirst + layout.markerLength;
            samples[k] = marker ? 0 : static_cast<std::uint16_t>(value);
            value = value == 65535 ? 1 : value + 1;
        }
    }
}

bool streamMatchesPattern() {
    const streamsim::StreamGenerator pattern(streamsim::Mode::Uas, 0);
    std::vector<std::uint16_t> samples(StreamSamples);
    for (long n : {0L, 1L, 2L, 416L, 417L, 65535L, 1000003L}) {
        fillStreamDatagram(n, samples.data());
        for (std::size_t i = 0; i < StreamSamples; ++i)
            if (samples[i] != pattern.sample(static_cast<std::int64_t>(n) * 4096 + static_cast<std::int64_t>(i)))
                return false;
    }
    return true;
}

// Stream datagrams made into ring slots by generator threads, datagram n into slot n % RingSlots.
// Design: generator t makes the datagrams n with n % T == t; it writes slot n only after the
// sender has sent datagram n - RingSlots (`sent`, release by the sender, acquire here) and
// then publishes it with ready[slot] = n + 1 (release; the senders acquire it before they
// read the slot). With several ports each port has a sending thread of its own, and a slot
// is free again once the slowest of them has sent it: sending thread k alone writes
// `sent[k]`. `stop` ends the generators early.
class Ring {
public:
    Ring(const Options& o, std::size_t senders)
        : o_(o), size_(StreamDatagramBytes), bytes_(o.kind == "stream" ? RingSlots * size_ : 0), ready_(RingSlots),
          sent_(senders) {
        for (auto& r : ready_) r.store(0);
        for (auto& r : sent_) r.store(0);
    }

    void startGenerators() {
        for (int t = 0; t < o_.generators; ++t) threads_.emplace_back([this, t] { generate(t); });
    }
    void stopGenerators() {
        stop_.store(true);
        for (auto& th : threads_) th.join();
    }

    // Sender: waits until datagram n is made and returns it.
    unsigned char* datagram(long n) {
        auto& r = ready_[static_cast<std::size_t>(n) % RingSlots];
        while (r.load(std::memory_order_acquire) != static_cast<std::uint64_t>(n) + 1) {
        }
        return slot(n);
    }
    // Sender `k`: datagrams before `upTo` are sent.
    void markSent(std::size_t k, long upTo) { sent_[k].store(upTo, std::memory_order_release); }
    std::size_t size() const { return size_; }

private:
    long slowestSender() const {
        long least = sent_[0].load(std::memory_order_acquire);
        for (const auto& s : sent_) least = std::min(least, s.load(std::memory_order_acquire));
        return least;
    }
    unsigned char* slot(long n) { return &bytes_[(static_cast<std::size_t>(n) % RingSlots) * size_]; }

    void generate(int t) {
        std::vector<std::uint16_t> samples(StreamSamples);
        for (long n = t; n < o_.count && !stop_.load(); n += o_.generators) {
            // Ahead of the sender by a whole ring: sleep (a spinning generator would take the
            // core a receiver or the sender needs).
            while (slowestSender() + static_cast<long>(RingSlots) <= n) {
                if (stop_.load()) return;
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            fillStreamDatagram(n, samples.data());
            std::memcpy(slot(n), samples.data(), size_);
            ready_[static_cast<std::size_t>(n) % RingSlots].store(static_cast<std::uint64_t>(n) + 1,
                                                                   std::memory_order_release);
        }
    }

    const Options& o_;
    const std::size_t size_;
    std::vector<unsigned char> bytes_;
    std::vector<std::atomic<std::uint64_t>> ready_;
    std::vector<std::atomic<long>> sent_;  // per sending thread
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

// One period of packets, made before the run; the sending thread alone touches it.
class PacketBank {
public:
    PacketBank() : bytes_(PacketPeriod * corvid::sdr::TarnPacketBytes) {
        const std::unique_ptr<corvid::sdr::TarnPacket> packet(new corvid::sdr::TarnPacket);
        for (std::size_t k = 0; k < PacketPeriod; ++k) {
            radarsim::fillPacket(*packet, static_cast<std::uint32_t>(k));
            std::memcpy(&bytes_[k * corvid::sdr::TarnPacketBytes], packet.get(), corvid::sdr::TarnPacketBytes);
        }
    }
    // Packet n, valid until packet n + 2048 is asked for.
    unsigned char* datagram(long n) {
        unsigned char* p = &bytes_[(static_cast<std::size_t>(n) % PacketPeriod) * corvid::sdr::TarnPacketBytes];
        const std::uint32_t sequence = static_cast<std::uint32_t>(n);
        std::memcpy(p + offsetof(corvid::sdr::TarnHeader, sequenceNumber), &sequence, sizeof sequence);
        return p;
    }

private:
    std::vector<unsigned char> bytes_;
};

}  // namespace

struct Sent {
    long datagrams = 0, failed = 0;
    double seconds = 0;
};

// One sending thread: every datagram, in order, to `to`, paced from `start`.
Sent sendAll(const Options& o, int fd, const sockaddr_in& to, std::size_t k, PacketBank* bank, Ring& ring,
             Clock::time_point start) {
    const std::size_t size = bank ? corvid::sdr::TarnPacketBytes : ring.size();
    // Batches of about 1 ms of traffic at the paced rate (up to 64 datagrams, 1.8 MB of
    // packets: a small part of any receive buffer here), so that the sender can sleep
    // between batches instead of spinning on a core a receiver may need.
    const unsigned batch =
        o.rate > 0 ? static_cast<unsigned>(std::min<double>(MaxBatch, std::max(1.0, o.rate * 1e-3))) : MaxBatch;
    std::vector<mmsghdr> messages(batch);
    std::vector<iovec> vectors(batch);
    Sent result;
    long& sent = result.datagrams;
    while (sent < o.count) {
        if (o.rate > 0) {
            // Due times are absolute, so a sleep's overshoot (tens of microseconds here) is made
            // up by the next batches; only the last 100 us are spun.
            const auto due = start + std::chrono::nanoseconds(static_cast<long long>(1e9 * sent / o.rate));
            const auto wake = due - std::chrono::microseconds(100);
            if (Clock::now() < wake) std::this_thread::sleep_until(wake);
            while (Clock::now() < due) {
            }
        }
        const unsigned n = static_cast<unsigned>(std::min<long>(batch, o.count - sent));
        for (unsigned i = 0; i < n; ++i) {
            vectors[i] = {bank ? bank->datagram(sent + i) : ring.datagram(sent + i), size};
            messages[i] = {};
            messages[i].msg_hdr.msg_name = const_cast<sockaddr_in*>(&to);
            messages[i].msg_hdr.msg_namelen = sizeof to;
            messages[i].msg_hdr.msg_iov = &vectors[i];
            messages[i].msg_hdr.msg_iovlen = 1;
        }
        unsigned done = 0;
        int attempts = 0;
        while (done < n) {
            const int r = ::sendmmsg(fd, &messages[done], n - done, 0);
            if (r > 0) {
                done += static_cast<unsigned>(r);
                continue;
            }
            // A full send buffer: wait for the kernel briefly; give the datagram up after that.
            if (r < 0 && (errno == ENOBUFS || errno == EAGAIN || errno == EINTR) && ++attempts < 1000) {
                std::this_thread::yield();
                continue;
            }
            ++result.failed;
            ++done;
            attempts = 0;
        }
        sent += n;
        if (!bank) ring.markSent(k, sent);
    }
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return result;
}

int main(int argc, char** argv) {
    const Options o = parse(argc, argv);
    if (o.kind == "stream" && !streamMatchesPattern()) {
        std::fprintf(stderr, "blast_sender: the stream differs from streamsim's pattern\n");
        return 1;
    }
    // The packet bank writes each packet's sequence number in place: one sending thread only.
    if (o.kind == "packet" && o.ports.size() > 1) usage("--kind packet sends to one port");
    std::vector<sockaddr_in> to;
    std::vector<int> fds;
    for (std::size_t k = 0; k < o.ports.size(); ++k) fds.push_back(openSocket(o, to));
    const bool packets = o.kind == "packet";
    std::unique_ptr<PacketBank> bank(packets ? new PacketBank : nullptr);
    Ring ring(o, fds.size());
    if (!packets) {
        ring.startGenerators();
        // Let the generators fill the ring before the clock starts.
        ring.datagram(std::min<long>(o.count, static_cast<long>(RingSlots)) - 1);
    }
    std::vector<Sent> results(fds.size());
    const auto start = Clock::now();
    std::vector<std::thread> senders;
    for (std::size_t k = 0; k < fds.size(); ++k)
        senders.emplace_back([&, k] { results[k] = sendAll(o, fds[k], to[k], k, bank.get(), ring, start); });
    for (auto& t : senders) t.join();
    if (!packets) ring.stopGenerators();
    for (int fd : fds) ::close(fd);
    long failed = 0;
    double seconds = 0;
    for (const Sent& r : results) {
        failed += r.failed;
        seconds = std::max(seconds, r.seconds);
    }
    const double achieved = seconds > 0 ? static_cast<double>(o.count) / seconds : 0.0;
    const bool shortOfRate = o.rate > 0 && achieved < 0.97 * o.rate;
    // Datagrams of the stream, not copies: with several ports each went to every one of them;
    // the rate is that of the slowest port.
    std::printf("blast_sender: datagrams=%ld failed_sends=%ld seconds=%.3f short=%d (%.0f datagrams/s achieved, "
                "%.0f asked)\n",
                o.count, failed, seconds, shortOfRate ? 1 : 0, achieved, o.rate);
    return failed == 0 ? 0 : 1;
}
