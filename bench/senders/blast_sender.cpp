// The benchmark's sender: radar packets as radarsim makes them (--kind packet) or streamsim's
// stream (--kind stream), sent with sendmmsg batches (--batch, 32 by default) by one or more
// threads per destination port (--threads), each with a socket of its own, so that the
// sender is not what limits a receive-rate figure. Most of a send's cost is the kernel's, in
// the sender's context (zeroing the pages of each datagram's buffer, the copy into it,
// waking the receivers): with the two receivers of the packet table attached, one thread
// sent between 47,000 and 95,000 packets/s unpaced here (depending on the machine's other
// load), two threads 149,000-191,000/s, so packets go from two threads by default. Making a
// packet costs more than sending it (about 30 us for fillPacket's 13,856 samples), so
// nothing is made while the clock runs: packet samples repeat every 2048 packets, so 2048
// packets are made before the run and packet n is sent from slot n mod 2048, its sequence
// number from an iovec of its own (every thread sends from the same slots, which nobody
// writes while the clock runs; navigation and time stamps repeat with the samples, which no
// receiver here reads). Stream datagrams do not repeat: generator threads make them into a
// ring ahead of the sending threads.
//
// Order. Datagram n belongs to batch n / batch, and batch b is sent by thread b mod threads,
// all paced by one clock (batch b is due b * batch / rate seconds after the start).
//   Packets: the threads sending to one destination interleave their batches, so a receiver
//   may see a batch before the one ahead of it. Every receiver of the benchmark counts its
//   loss as sent minus received, so the loss figures do not depend on the order (a module
//   may print sequence discontinuities, which the benchmark ignores).
//   The stream: a module assembles its CIPs from the stream as it comes, so a reordered
//   stream would be another input; the threads of one port send their batches in turn,
//   each after the one ahead of it. That costs the hand-over: one thread per port is the
//   fastest in order (about 267,000 datagrams/s to each of two ports here against 216,000
//   with two threads), so the stream goes from one thread per port by default.
// Either way the last batch is sent only when every other batch to its port has been, so the
// last datagram a receiver waits for still comes last. With several ports (--port
// 13251,13252: the same datagrams to two receivers) each port has its own threads.
//
// It ends with one line for the harness: what it sent, how long it took and the rate it
// achieved ("(N datagrams/s"), plus "short=1" when that rate fell below 97% of the rate
// asked for (a step the harness then marks instead of counting).
//
// Multicast is sent only inside a private namespace: one with no interface but the
// loopback, or, with --allow-veth, one whose other interfaces are all veth ends (the
// fan-out bench and test build such namespaces, joined by a bridge, inside the private one).
#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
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
constexpr int MaxThreads = 8;

struct Options {
    std::string kind = "packet";
    std::string address = "224.0.0.10";
    std::vector<int> ports{13251};  // each datagram goes to every port, in the same batch
    double rate = 0;   // datagrams per second (0: as fast as it goes)
    long count = 1000;
    int generators = 4;
    int threads = 0;      // sending threads (each with its own socket) per port; 0: 2 for packets, 1 for the stream
    unsigned batch = 32;  // datagrams per sendmmsg
    int ttl = 1;
    bool allowVeth = false;
};

[[noreturn]] void usage(const char* why) {
    std::fprintf(stderr,
                 "blast_sender: %s\n"
                 "usage: blast_sender [--kind packet|stream] [--addr A] [--port P[,P2...]] [--rate R (0: unpaced)]\n"
                 "                    [--count N] [--threads T] [--batch B] [--generators T] [--ttl N] [--allow-veth]\n",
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
        else if (k == "--threads") o.threads = std::atoi(v.c_str());
        else if (k == "--batch") o.batch = static_cast<unsigned>(std::atoi(v.c_str()));
        else if (k == "--ttl") o.ttl = std::atoi(v.c_str());
        else usage(("unknown option " + k).c_str());
    }
    if (o.kind != "packet" && o.kind != "stream") usage("--kind is packet or stream");
    if (o.threads == 0) o.threads = o.kind == "packet" ? 2 : 1;
    for (int p : o.ports)
        if (p < 1 || p > 65535) usage("a port is out of range");
    if (o.count < 1 || o.rate < 0 || o.generators < 1 || o.generators > 8 || o.ttl < 0 || o.ttl > 255 ||
        o.threads < 1 || o.threads > MaxThreads || o.batch < 1 || o.batch > MaxBatch)
        usage("a value is out of range");
    return o;
}

// The destination o.ports[port] at --addr.
sockaddr_in destination(const Options& o, std::size_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(o.ports[port]));
    if (inet_pton(AF_INET, o.address.c_str(), &a.sin_addr) != 1) usage("--addr is no IPv4 address");
    return a;
}

// A socket of one sending thread.
int openSocket(const Options& o) {
    const bool multicast = netcheck::isMulticastAddress(o.address);
    const bool isolated = netcheck::insideIsolatedNetwork();
    if (multicast && !isolated && !(o.allowVeth && netcheck::onlyVethAndLoopback())) {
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
// Design: generator t makes the datagrams n with n % T == t; it writes slot n only after
// every sending thread has passed datagram n - RingSlots (`sent`, release by the sender,
// acquire here) and then publishes it with ready[slot] = n + 1 (release; the senders acquire
// it before they read the slot). Sending thread k alone writes `sent[k]`: the first datagram
// of the next batch it has to send (each thread sends its batches in order, so every
// datagram below the least of these has been sent by every thread that sends it). `stop`
// ends the generators early.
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
    // Sender `k`: every datagram it sends below `upTo` is sent.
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

// One period of packets, made before the run and only read while the clock runs: every
// sending thread sends from it, each packet's sequence number from an iovec of its own.
class PacketBank {
public:
    PacketBank() : bytes_(PacketPeriod * corvid::sdr::TarnPacketBytes) {
        const std::unique_ptr<corvid::sdr::TarnPacket> packet(new corvid::sdr::TarnPacket);
        for (std::size_t k = 0; k < PacketPeriod; ++k) {
            radarsim::fillPacket(*packet, static_cast<std::uint32_t>(k));
            std::memcpy(&bytes_[k * corvid::sdr::TarnPacketBytes], packet.get(), corvid::sdr::TarnPacketBytes);
        }
    }
    // Packet n's bytes, its sequence number field aside (packet n mod 2048's is there).
    unsigned char* datagram(long n) {
        return &bytes_[(static_cast<std::size_t>(n) % PacketPeriod) * corvid::sdr::TarnPacketBytes];
    }

private:
    std::vector<unsigned char> bytes_;
};

}  // namespace

struct Sent {
    long datagrams = 0, failed = 0;
    double seconds = 0;
};

// The threads that send to one port: `finished` counts those done with every batch but the
// last; `turn` is the batch to be sent next, where the threads keep the order (the stream).
struct PortState {
    std::atomic<int> finished{0};
    std::atomic<long> turn{0};
};

// One sending thread, number t of o.threads for its port: batches t, t + threads, ... of the
// datagrams, each in order, to `to`, each at its due time from `start`. The thread holding
// the last batch sends it once the port's other threads are done (bounded: a minute).
Sent sendAll(const Options& o, int fd, const sockaddr_in& to, int t, std::size_t k, PacketBank* bank, Ring& ring,
             PortState& port, Clock::time_point start) {
    constexpr std::size_t SeqAt = offsetof(corvid::sdr::TarnHeader, sequenceNumber);
    constexpr std::size_t SeqBytes = sizeof(std::uint32_t);
    const std::size_t size = bank ? corvid::sdr::TarnPacketBytes : ring.size();
    // At a paced rate, batches of about 1 ms of traffic at most (up to --batch datagrams),
    // so that the threads sleep between their batches instead of spinning on a core a
    // receiver may need.
    const unsigned batch =
        o.rate > 0 ? static_cast<unsigned>(std::min<double>(o.batch, std::max(1.0, o.rate * 1e-3))) : o.batch;
    const long batches = (o.count + batch - 1) / batch;
    std::vector<mmsghdr> messages(batch);
    std::vector<iovec> vectors(3 * static_cast<std::size_t>(batch));
    std::vector<std::uint32_t> sequences(batch);
    Sent result;
    for (long b = t; b < batches; b += o.threads) {
        const long first = b * batch;
        if (b == batches - 1 && o.threads > 1) {
            ring.markSent(k, first);
            port.finished.fetch_add(1);
            const auto limit = Clock::now() + std::chrono::minutes(1);
            while (port.finished.load() < o.threads && Clock::now() < limit)
                std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
        if (o.rate > 0) {
            // Due times are absolute, so a sleep's overshoot (tens of microseconds here) is made
            // up by the next batches; only the last 100 us are spun.
            const auto due = start + std::chrono::nanoseconds(static_cast<long long>(1e9 * first / o.rate));
            const auto wake = due - std::chrono::microseconds(100);
            if (Clock::now() < wake) std::this_thread::sleep_until(wake);
            while (Clock::now() < due) {
            }
        }
        // The stream: the batch ahead of this one is sent first (bounded: a minute).
        if (!bank) {
            const auto limit = Clock::now() + std::chrono::minutes(1);
            while (port.turn.load(std::memory_order_acquire) < b && Clock::now() < limit) std::this_thread::yield();
        }
        const unsigned n = static_cast<unsigned>(std::min<long>(batch, o.count - first));
        for (unsigned i = 0; i < n; ++i) {
            messages[i] = {};
            iovec* v = &vectors[3 * i];
            if (bank) {
                unsigned char* p = bank->datagram(first + i);
                sequences[i] = static_cast<std::uint32_t>(first + i);
                v[0] = {p, SeqAt};
                v[1] = {&sequences[i], SeqBytes};
                v[2] = {p + SeqAt + SeqBytes, size - SeqAt - SeqBytes};
                messages[i].msg_hdr.msg_iovlen = 3;
            } else {
                v[0] = {ring.datagram(first + i), size};
                messages[i].msg_hdr.msg_iovlen = 1;
            }
            messages[i].msg_hdr.msg_name = const_cast<sockaddr_in*>(&to);
            messages[i].msg_hdr.msg_namelen = sizeof to;
            messages[i].msg_hdr.msg_iov = v;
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
        if (!bank) port.turn.store(b + 1, std::memory_order_release);
        result.datagrams += n;
        result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        // This thread's next batch starts o.threads batches on.
        if (!bank) ring.markSent(k, std::min<long>(o.count, first + static_cast<long>(o.threads) * batch));
    }
    // Done with every batch but the last (the thread that holds the last one counted itself).
    if ((batches - 1) % o.threads != t || o.threads == 1) port.finished.fetch_add(1);
    if (!bank) ring.markSent(k, o.count);
    return result;
}

int main(int argc, char** argv) {
    const Options o = parse(argc, argv);
    if (o.kind == "stream" && !streamMatchesPattern()) {
        std::fprintf(stderr, "blast_sender: the stream differs from streamsim's pattern\n");
        return 1;
    }
    // Sending thread k = port * threads + t, each with its own socket.
    const std::size_t senders = o.ports.size() * static_cast<std::size_t>(o.threads);
    std::vector<sockaddr_in> to;
    std::vector<int> fds;
    for (std::size_t p = 0; p < o.ports.size(); ++p) to.push_back(destination(o, p));
    for (std::size_t k = 0; k < senders; ++k) fds.push_back(openSocket(o));
    const bool packets = o.kind == "packet";
    std::unique_ptr<PacketBank> bank(packets ? new PacketBank : nullptr);
    Ring ring(o, senders);
    if (!packets) {
        ring.startGenerators();
        // Let the generators fill the ring before the clock starts.
        ring.datagram(std::min<long>(o.count, static_cast<long>(RingSlots)) - 1);
    }
    std::vector<PortState> ports(o.ports.size());
    std::vector<Sent> results(senders);
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (std::size_t k = 0; k < senders; ++k) {
        const std::size_t p = k / static_cast<std::size_t>(o.threads);
        const int t = static_cast<int>(k % static_cast<std::size_t>(o.threads));
        threads.emplace_back(
            [&, k, p, t] { results[k] = sendAll(o, fds[k], to[p], t, k, bank.get(), ring, ports[p], start); });
    }
    for (auto& th : threads) th.join();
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
    // the rate is that of the slowest port (the last thread to finish).
    std::printf("blast_sender: datagrams=%ld failed_sends=%ld seconds=%.3f short=%d (%.0f datagrams/s achieved, "
                "%.0f asked) threads=%d batch=%u\n",
                o.count, failed, seconds, shortOfRate ? 1 : 0, achieved, o.rate, o.threads, o.batch);
    return failed == 0 ? 0 : 1;
}
