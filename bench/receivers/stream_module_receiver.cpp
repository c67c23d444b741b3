// The stream build as a receiver: drives its MexFunction as a MATLAB loop would (START,
// then GET_UAS_CIP over and over with the same int16 array). CIPs follow on without a gap,
// so the samples delivered are the datagrams taken, end to end; each datagram's first
// samples are matched against streamsim's pattern to tell which datagram of the stream it
// was, and so how many went missing before it.
//
// Rate mode (default): ends once the last counted datagram was delivered (the sender sends
// Sender_Tail more), or when a request gives up after its silence limit. Prints the same key=value line as raw_receiver.
// Latency mode (--latency N): an in-process sender sends the datagrams of N CIPs, one CIP at
// a time, while the MATLAB thread waits inside GET_UAS_CIP; each sample is the time from the
// send of the datagram that holds the CIP's last sample to the return of the request.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "InPlaceRequest.hpp"
#include "ModuleReport.hpp"
#include "ReceiverOptions.hpp"
#include "StreamPattern.hpp"
#include "UdpSender.hpp"
#include "matlabhost/testing/ModuleHarness.hpp"
#include "pulsetap.hpp"

namespace md = matlab::data;
namespace ps = corvid::sdr::pulsetap;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::int64_t UasCip = 1067520;
constexpr std::int64_t Samples = static_cast<std::int64_t>(ps::Samples_Per_Datagram);
// The module's CIPs start at a PRI's marker, not at the stream's first sample, so the last
// CIP of --count datagrams needs up to one PRI (under two datagrams) more: the harness sends
// this many past the count, so that request completes instead of waiting out its silence
// limit. They are matched but not counted.
constexpr std::int64_t Sender_Tail = 8;
// How far ahead of it a datagram is looked for after a gap: over half a second of traffic here.
constexpr std::int64_t Gap_Window = std::int64_t(1) << 16;

// Follows the delivered samples datagram by datagram.
struct Tally {
    streamsim::StreamGenerator pattern{streamsim::Mode::Uas, 0};
    std::int64_t delivered = 0;   // samples delivered so far
    long accepted = 0, missing = 0, unmatched = 0;
    std::int64_t next = 0;        // stream datagram expected next
    std::int64_t offered = 0;      // datagrams counted (--count)
    std::int64_t searchLimit = 0;  // no match is looked for past the count and the sender's tail

    bool matches(const std::uint16_t* s, std::int64_t datagram) const {
        for (std::int64_t i = 0; i < 8; ++i)
            if (s[i] != pattern.sample(datagram * Samples + i)) return false;
        return true;
    }
    void datagramAt(const std::uint16_t* s) {
        // Forward over a gap, as far as Gap_Window: a datagram not found within it (after a
        // gap wider than that, or where the module's CIPs lost the datagram boundaries) counts
        // as taken, unmatched, and costs the MATLAB thread a bounded search.
        const std::int64_t limit = std::min(searchLimit, next + Gap_Window);
        std::int64_t d = next;
        while (d < limit && !matches(s, d)) ++d;
        if (d >= limit) {
            ++unmatched;  // not from this stream: counted as taken, not as a loss
            ++next;
            ++accepted;
        } else {
            missing += static_cast<long>(d - next);
            next = d + 1;
            if (d < offered) ++accepted;  // the sender's tail past the count is not counted
        }
    }
    // `count` samples of a CIP, the first of them at stream offset `delivered`.
    // Straight from one datagram boundary to the next (a test of every sample cost the MATLAB
    // thread about 2 ms a CIP here, more than the request itself).
    void take(const std::uint16_t* cip, std::int64_t count) {
        for (std::int64_t k = (Samples - delivered % Samples) % Samples; k + 8 <= count; k += Samples)
            datagramAt(cip + k);
        delivered += count;
    }
};

std::unique_ptr<MexFunction> startModule(const benchrx::Options& o) {
    auto module = std::make_unique<MexFunction>();
    module->addr = o.address;
    module->port = o.port;
    md::ArrayFactory f;
    matlabhost::testing::call(*module, 1, {f.createScalar<std::int32_t>(ps::START)});
    return module;
}

double requestCip(MexFunction& module, md::Array& buffer) {
    auto out = benchcall::requestInPlace(module, 2, ps::GET_UAS_CIP, buffer);
    if (!matlabhost::testing::isSet(out[0])) return -1;  // not running
    return md::TypedArray<double>(out[0])[0];
}

const std::uint16_t* samplesOf(const md::Array& buffer) {
    const md::TypedArray<std::int16_t> typed(buffer);
    return reinterpret_cast<const std::uint16_t*>(&*typed.begin());
}

int rateMode(const benchrx::Options& o) {
    auto module = startModule(o);
    std::fprintf(benchrx::results(), "ready granted_rcvbuf=%d\n", module->client.grantedReceiveBufferBytes());
    std::fflush(benchrx::results());
    md::ArrayFactory f;
    md::Array buffer = f.createArray<std::int16_t>({static_cast<std::size_t>(UasCip), 1});
    Tally tally;
    tally.offered = o.count > 0 ? o.count : (std::int64_t(1) << 40);
    tally.searchLimit = tally.offered + Sender_Tail;
    Clock::time_point first{}, last{};
    for (;;) {
        const double status = requestCip(*module, buffer);
        if (status < 0) break;
        const std::uint16_t* s = samplesOf(buffer);
        if (status == 1.0) {
            last = Clock::now();
            if (tally.accepted == 0) first = last;
            tally.take(s, UasCip);
        } else {
            // Gave up on silence: what came is at the front, the rest is zero.
            std::int64_t filled = UasCip;
            while (filled > 0 && s[filled - 1] == 0) --filled;
            tally.take(s, filled);
            break;
        }
        if (o.count > 0 && tally.next >= o.count) break;
    }
    const double seconds = std::chrono::duration<double>(last - first).count();
    std::fprintf(benchrx::results(),
                 "mode=stream-module received=%ld accepted=%ld wrong_length=0 missing=%ld unmatched=%ld seconds=%.3f "
                 "cpu_worker_s=%.3f%s\n",
                 tally.accepted, tally.accepted, tally.missing, tally.unmatched, seconds, benchrx::workerCpuSeconds(),
                 benchrx::debugPairs(*module, ps::DEBUG).c_str());
    std::fflush(benchrx::results());
    matlabhost::testing::call(*module, 1, {f.createScalar<std::int32_t>(ps::STOP)});
    return 0;
}

int latencyMode(const benchrx::Options& o) {
    auto module = startModule(o);
    std::fprintf(benchrx::results(), "ready granted_rcvbuf=%d\n", module->client.grantedReceiveBufferBytes());
    std::fflush(benchrx::results());
    std::atomic<long> requestsEntered{0};
    std::atomic<long> lastSendNanos{0};
    std::thread sender([&] {
        try {
            netcheck::UdpSender udp(o.address, static_cast<std::uint16_t>(o.port));
            streamsim::StreamGenerator pattern(streamsim::Mode::Uas, 0);
            std::vector<std::uint16_t> datagram(ps::Samples_Per_Datagram);
            const auto spacing = std::chrono::nanoseconds(static_cast<long>(1e9 / o.latencyRate));
            std::int64_t sent = 0;  // samples sent
            for (long r = 0; r < o.latencyCips; ++r) {
                while (requestsEntered.load() <= r) std::this_thread::yield();
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                const std::int64_t end = (r + 1) * UasCip;  // the CIP's last sample is end - 1
                auto due = Clock::now();
                while (sent < end) {
                    while (Clock::now() < due) {
                    }
                    pattern.fill(datagram.data(), static_cast<std::int32_t>(Samples));
                    sent += Samples;
                    if (sent >= end)
                        lastSendNanos.store(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                Clock::now().time_since_epoch()).count());
                    udp.send(datagram.data(), ps::Datagram_Bytes);
                    due += spacing;
                }
            }
        } catch (const std::exception& e) {
            std::fprintf(stderr, "stream_module_receiver: sender: %s\n", e.what());
        }
    });
    md::ArrayFactory f;
    md::Array buffer = f.createArray<std::int16_t>({static_cast<std::size_t>(UasCip), 1});
    std::vector<double> micros;
    long failed = 0;
    for (long r = 0; r < o.latencyCips; ++r) {
        requestsEntered.store(r + 1);
        const double status = requestCip(*module, buffer);
        const long returned =
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
        if (status != 1.0) {
            ++failed;
            continue;
        }
        micros.push_back(static_cast<double>(returned - lastSendNanos.load()) / 1000.0);
    }
    sender.join();
    std::fprintf(benchrx::results(),
                 "mode=stream-module-latency cips=%zu failed=%ld median_us=%.1f p99_us=%.1f max_us=%.1f\n",
                 micros.size(), failed, benchrx::quantile(micros, 0.5), benchrx::quantile(micros, 0.99),
                 benchrx::quantile(micros, 1.0));
    std::fflush(benchrx::results());
    matlabhost::testing::call(*module, 1, {f.createScalar<std::int32_t>(ps::STOP)});
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    (void)benchrx::results();  // before START: the module's messages go to /dev/null
    const benchrx::Options o = benchrx::parse(argc, argv, "127.0.0.1");
    try {
        return o.latencyCips > 0 ? latencyMode(o) : rateMode(o);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "stream_module_receiver: %s\n", e.what());
        return 1;
    }
}
