// radarsim: sends radar packets (TarnPacket datagrams) to a group or address, with the
// faults a receiver must cope with. Run `radarsim --help` for the flags.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <thread>

#include "RadarPacketGenerator.hpp"
#include "UdpSender.hpp"

namespace {

std::atomic<bool> interrupted{false};
void onSignal(int) { interrupted = true; }

struct Options {
    std::string group = "224.0.0.10";
    unsigned port = 13251;
    double rate = 0;
    std::uint64_t count = 0;
    bool allowRealNetwork = false;
    radarsim::Schedule schedule;
};

const char* const usage =
    "usage: radarsim [flags]\n"
    "  --group ADDR            destination group or address (default 224.0.0.10)\n"
    "  --port N                destination port (default 13251)\n"
    "  --rate N                packets per second (0, the default: as fast as possible)\n"
    "  --count N               packets to send, repeats included (0, the default: until killed)\n"
    "  --first-seq N           sequence number of the first packet (default 0)\n"
    "  --gap-every N           after every N packets skip --gap-size numbers\n"
    "  --gap-size K            numbers skipped at each gap (default 1)\n"
    "  --repeat-every N        after every N packets send the last one again\n"
    "  --bad-length-every N    after every N packets send one datagram of --bad-length bytes\n"
    "  --bad-length L          length of those datagrams (default 27839)\n"
    "  --echoes                synthetic echoes of point targets over noise instead of the ramp\n"
    "  --allow-real-network    send multicast even outside a private network namespace\n"
    "  --help                  this text\n"
    "Without --echoes, sample i of packet n is (n*13856 + i) mod 65536 as int16; see\n"
    "radar_expected_samples.m.\n";

std::uint64_t number(const char* flag, const char* text) {
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (!text[0] || *end || errno || text[0] == '-') {
        std::fprintf(stderr, "radarsim: %s needs a whole number, not '%s'\n", flag, text);
        std::exit(2);
    }
    return value;
}

// The radar's counters are 32 bits wide: a larger value is a mistake, not a wrap.
std::uint32_t number32(const char* flag, const char* text) {
    const std::uint64_t value = number(flag, text);
    if (value > 0xFFFFFFFFull) {
        std::fprintf(stderr, "radarsim: %s must be at most 4294967295, not '%s'\n", flag, text);
        std::exit(2);
    }
    return static_cast<std::uint32_t>(value);
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        if (flag == "--help") {
            std::fputs(usage, stdout);
            std::exit(0);
        }
        if (flag == "--allow-real-network") {
            o.allowRealNetwork = true;
            continue;
        }
        if (flag == "--echoes") {
            o.schedule.mode = radarsim::SampleMode::Echoes;
            continue;
        }
        static const char* const valueFlags[] = {"--group",     "--port",       "--rate",
                                                 "--count",     "--first-seq",  "--gap-every",
                                                 "--gap-size",  "--repeat-every", "--bad-length-every",
                                                 "--bad-length"};
        bool takesValue = false;
        for (const char* known : valueFlags) takesValue = takesValue || flag == known;
        if (!takesValue) {
            std::fprintf(stderr, "radarsim: unknown flag %s (see --help)\n", flag.c_str());
            std::exit(2);
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "radarsim: %s needs a value (see --help)\n", flag.c_str());
            std::exit(2);
        }
        const char* value = argv[++i];
        if (flag == "--group") o.group = value;
        else if (flag == "--port") o.port = static_cast<unsigned>(number("--port", value));
        else if (flag == "--rate") o.rate = static_cast<double>(number("--rate", value));
        else if (flag == "--count") o.count = number("--count", value);
        else if (flag == "--first-seq") o.schedule.firstSeq = number32("--first-seq", value);
        else if (flag == "--gap-every") o.schedule.gapEvery = number("--gap-every", value);
        else if (flag == "--gap-size") o.schedule.gapSize = number32("--gap-size", value);
        else if (flag == "--repeat-every") o.schedule.repeatEvery = number("--repeat-every", value);
        else if (flag == "--bad-length-every") o.schedule.badLengthEvery = number("--bad-length-every", value);
        else if (flag == "--bad-length") o.schedule.badLength = number("--bad-length", value);
        else {
            std::fprintf(stderr, "radarsim: unknown flag %s (see --help)\n", flag.c_str());
            std::exit(2);
        }
    }
    if (o.port == 0 || o.port > 65535) {
        std::fprintf(stderr, "radarsim: --port must be 1 to 65535\n");
        std::exit(2);
    }
    if (o.schedule.badLength == 0 || o.schedule.badLength > 65507) {
        std::fprintf(stderr, "radarsim: --bad-length must be 1 to 65507\n");
        std::exit(2);
    }
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    try {
        netcheck::UdpSender sender(options.group, static_cast<std::uint16_t>(options.port), options.allowRealNetwork);
        radarsim::PacketGenerator generator(options.schedule);
        const auto start = std::chrono::steady_clock::now();
        std::uint64_t packets = 0, bytes = 0, failed = 0;
        while (!interrupted && (options.count == 0 || packets < options.count)) {
            const radarsim::Datagram d = generator.next();
            if (d.isPacket && options.rate > 0) {
                const auto due = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                             std::chrono::duration<double>(static_cast<double>(packets) / options.rate));
                std::this_thread::sleep_until(due);
            }
            if (!sender.send(d.bytes, d.length)) ++failed;
            bytes += d.length;
            if (d.isPacket) ++packets;
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double perSecond = seconds > 0 ? static_cast<double>(packets) / seconds : 0;
        const double gbits = seconds > 0 ? static_cast<double>(bytes) * 8 / seconds / 1e9 : 0;
        std::printf("radarsim: sent %llu packets in %.2f s (%.0f packets/s, %.2f Gbit/s)%s\n",
                    static_cast<unsigned long long>(packets), seconds, perSecond, gbits,
                    failed ? (", " + std::to_string(failed) + " datagrams could not be sent").c_str() : "");
        return failed ? 1 : 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "radarsim: %s\n", e.what());
        return 1;
    }
}
