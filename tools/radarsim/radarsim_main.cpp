// radarsim: sends radar packets (TarnPacket datagrams) to a group or address, with the
// faults a receiver must cope with, or replays the radar's datagrams from a capture file.
// Run `radarsim --help` for the flags.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <thread>

#include "CaptureReplay.hpp"
#include "FragmentingSender.hpp"
#include "RadarPacketGenerator.hpp"
#include "UdpSender.hpp"

namespace {

// Polled between datagrams by the generator loop and handed to replayCapture() through a lambda,
// so a run that is stopped can still print its totals.
std::atomic<bool> interrupted{false};
// Does nothing but store the flag, because printing or freeing memory is not allowed inside a
// signal handler.
void onSignal(int) { interrupted = true; }

// Holds the command line as checked by parse(); main() keeps it const. An empty replay selects the
// generator.
struct Options {
    std::string group = "224.0.0.10";
    unsigned port = 13251;
    double rate = 0;
    // Tells an explicit --rate 0 from no --rate at all: in a replay the first sends as fast as
    // possible, the second keeps the captured timing.
    bool rateGiven = false;
    std::uint64_t count = 0;
    bool allowRealNetwork = false;
    bool allowVeth = false;
    std::uint64_t fragmentMtu = 0;   // 0: an ordinary UDP socket, the kernel fragments
    std::uint64_t dropFragmentEvery = 0;
    radarsim::Schedule schedule;
    std::string replay;             // capture file; empty: generate packets
    unsigned capturePort = 13251;
    std::string generatorFlag;      // the first flag given that only the generator uses
};

// The defaults and limits quoted here are typed by hand (13251, 27839, 65535), so a change to
// Options, Schedule or the checks in parse() has to be repeated in this text.
const char* const usage =
    "usage: radarsim [flags]\n"
    "  --group ADDR            destination group or address (default 224.0.0.10)\n"
    "  --port N                destination port (default 13251)\n"
    "  --rate N                packets per second (0, the default: as fast as possible;\n"
    "                          with --replay the default is the captured timing)\n"
    "  --count N               packets to send, repeats included (0, the default: until killed;\n"
    "                          with --replay: the whole capture)\n"
    "  --first-seq N           sequence number of the first packet (default 0)\n"
    "  --gap-every N           after every N packets skip --gap-size numbers\n"
    "  --gap-size K            numbers skipped at each gap (default 1)\n"
    "  --repeat-every N        after every N packets send the last one again\n"
    "  --bad-length-every N    after every N packets send one datagram of --bad-length bytes\n"
    "  --bad-length L          length of those datagrams (default 27839)\n"
    "  --echoes                synthetic echoes of point targets over noise instead of the ramp\n"
    "  --replay FILE           send the UDP payloads of a capture file (pcap, or pcapng) in\n"
    "                          their captured order instead of generated packets, at the\n"
    "                          captured timing unless --rate says otherwise (--rate 0: as\n"
    "                          fast as possible); says what it skipped: other ports, not\n"
    "                          UDP, truncated frames (captured length short of the wire\n"
    "                          length), IP fragments the capture does not complete\n"
    "  --capture-port N        with --replay: the UDP destination port to take from the\n"
    "                          capture (default 13251); --port still names where to send\n"
    "  --fragment-mtu M        send each datagram as IP fragments of at most M bytes (28 to\n"
    "                          65535), built here and sent through a raw socket (needs\n"
    "                          CAP_NET_RAW); M is the link's MTU, e.g. 1500 (19 fragments per\n"
    "                          packet) or 9000 (4)\n"
    "  --drop-fragment-every N with --fragment-mtu: leave out the last fragment of packets\n"
    "                          N, 2N, 3N, ... (counted from 1), so the receiver's kernel gives\n"
    "                          each of them up when its reassembly time-out ends\n"
    "                          (net.ipv4.ipfrag_time)\n"
    "  --allow-veth            send multicast in a namespace whose interfaces are all veth\n"
    "                          ends and bridges (one a test built) besides the loopback\n"
    "  --allow-real-network    send multicast even outside a private network namespace\n"
    "  --help                  this text\n"
    "Without --echoes, sample i of packet n is (n*13856 + i) mod 65536 as int16; see\n"
    "radar_expected_samples.m. A capture at the radar: tcpdump -w site.pcap udp port 13251;\n"
    "where the packets travel in IP fragments (an MTU under 27868 bytes), keep those too:\n"
    "tcpdump -w site.pcap 'udp port 13251 or ip[6:2] & 0x1fff != 0'\n";

// Ends the program with status 2 on text it refuses, so the callers need no error path of their
// own.
std::uint64_t number(const char* flag, const char* text) {
    char* end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so a leftover error would
    // make a good number look bad.
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 10);
    // Catches empty text, which would otherwise read as 0; leftover characters, as in '12x'; a
    // value beyond 64 bits; and a minus in first place, which strtoull accepts, turning '-1' into
    // 18446744073709551615.
    if (!text[0] || *end || errno || text[0] == '-') {
        std::fprintf(stderr, "radarsim: %s needs a whole number, not '%s'\n", flag, text);
        std::exit(2);
    }
    return value;
}

// The radar's counters are 32 bits wide: a larger value is a mistake, not a wrap.
std::uint32_t number32(const char* flag, const char* text) {
    // Compared at 64 bits before narrowing, since the cast alone would turn 4294967296 into 0.
    const std::uint64_t value = number(flag, text);
    if (value > 0xFFFFFFFFull) {
        std::fprintf(stderr, "radarsim: %s must be at most 4294967295, not '%s'\n", flag, text);
        std::exit(2);
    }
    return static_cast<std::uint32_t>(value);
}

// Walks the arguments once and checks combinations only after the loop, so --replay may stand
// before or after a flag it conflicts with. A flag given twice keeps its last value. Errors print
// to stderr and exit with 2, before any socket or capture file is opened.
Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        // Acts as soon as it is reached, so the arguments after it are not looked at.
        if (flag == "--help") {
            std::fputs(usage, stdout);
            std::exit(0);
        }
        if (flag == "--allow-real-network") {
            o.allowRealNetwork = true;
            continue;
        }
        if (flag == "--allow-veth") {
            o.allowVeth = true;
            continue;
        }
        if (flag == "--echoes") {
            o.schedule.mode = radarsim::SampleMode::Echoes;
            // Only the first such flag is kept, as the name to show if --replay is given too.
            if (o.generatorFlag.empty()) o.generatorFlag = flag;
            continue;
        }
        // A new flag that takes a value belongs both here and in the chain of comparisons below:
        // missing here it is refused as unknown, missing there it falls through to the final else.
        static const char* const valueFlags[] = {"--group",     "--port",       "--rate",
                                                 "--count",     "--first-seq",  "--gap-every",
                                                 "--gap-size",  "--repeat-every", "--bad-length-every",
                                                 "--bad-length", "--replay",    "--capture-port",
                                                 "--fragment-mtu", "--drop-fragment-every"};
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
        // Steps past the value so that the loop does not read it as a flag. The next argument is
        // taken whatever it looks like, even if it starts with dashes.
        const char* value = argv[++i];
        static const char* const generatorFlags[] = {"--first-seq", "--gap-every", "--gap-size", "--repeat-every",
                                                     "--bad-length-every", "--bad-length"};
        for (const char* only : generatorFlags)
            if (flag == only && o.generatorFlag.empty()) o.generatorFlag = flag;
        if (flag == "--group") o.group = value;
        else if (flag == "--port") o.port = static_cast<unsigned>(number("--port", value));
        else if (flag == "--replay") o.replay = value;
        else if (flag == "--capture-port") o.capturePort = static_cast<unsigned>(number("--capture-port", value));
        else if (flag == "--rate") {
            o.rate = static_cast<double>(number("--rate", value));
            o.rateGiven = true;
        }
        else if (flag == "--count") o.count = number("--count", value);
        else if (flag == "--fragment-mtu") o.fragmentMtu = number("--fragment-mtu", value);
        else if (flag == "--drop-fragment-every") o.dropFragmentEvery = number("--drop-fragment-every", value);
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
    // Later casts to 16 bits rely on this range: there, 65536 would turn into port 0.
    if (o.port == 0 || o.port > 65535) {
        std::fprintf(stderr, "radarsim: --port must be 1 to 65535\n");
        std::exit(2);
    }
    if (o.capturePort == 0 || o.capturePort > 65535) {
        std::fprintf(stderr, "radarsim: --capture-port must be 1 to 65535\n");
        std::exit(2);
    }
    if (!o.replay.empty() && !o.generatorFlag.empty()) {
        std::fprintf(stderr, "radarsim: %s shapes generated packets; --replay sends the captured ones as they are\n",
                     o.generatorFlag.c_str());
        std::exit(2);
    }
    // 0 passes, as it stands for no fragmenting. The message spells the limits out, so it has to
    // change along with the two constants.
    if (o.fragmentMtu != 0 && (o.fragmentMtu < radarsim::MinFragmentMtu || o.fragmentMtu > radarsim::MaxFragmentMtu)) {
        std::fprintf(stderr, "radarsim: --fragment-mtu must be 28 to 65535\n");
        std::exit(2);
    }
    if (o.dropFragmentEvery != 0 && o.fragmentMtu == 0) {
        std::fprintf(stderr, "radarsim: --drop-fragment-every needs --fragment-mtu (the fragments to leave one out of)\n");
        std::exit(2);
    }
    // The 28 bytes are the IPv4 header (20) and the UDP header (8). A packet of 27840 bytes fits
    // whole into an MTU of 27868, which leaves no last fragment to drop, while 27867 still splits
    // it.
    if (o.dropFragmentEvery != 0 && o.fragmentMtu >= corvid::sdr::TarnPacketBytes + 28) {
        std::fprintf(stderr, "radarsim: with --fragment-mtu %llu a packet travels whole: --drop-fragment-every needs "
                             "an MTU under %zu\n",
                     static_cast<unsigned long long>(o.fragmentMtu), corvid::sdr::TarnPacketBytes + 28);
        std::exit(2);
    }
    if (o.fragmentMtu != 0 && !o.replay.empty()) {
        std::fprintf(stderr, "radarsim: --fragment-mtu sends generated packets; --replay sends through a UDP socket\n");
        std::exit(2);
    }
    // 65507 is the most a UDP datagram over IPv4 can carry: 65535 less 20 bytes of IP header and 8
    // of UDP header.
    if (o.schedule.badLength == 0 || o.schedule.badLength > 65507) {
        std::fprintf(stderr, "radarsim: --bad-length must be 1 to 65507\n");
        std::exit(2);
    }
    return o;
}

// radarsim --replay: the capture's datagrams for --capture-port, sent to --group:--port.
int replay(const Options& options) {
    // Exceptions from here on are left to main(), which prints them and returns 1.
    radarsim::CaptureFile capture(options.replay);
    netcheck::UdpSender sender(options.group, static_cast<std::uint16_t>(options.port), options.allowRealNetwork);
    radarsim::ReplaySettings settings;
    settings.capturePort = static_cast<std::uint16_t>(options.capturePort);
    // No --rate gives Captured, --rate 500 gives Rate and --rate 0 gives AsFastAsPossible, so
    // rateGiven has to be tested before the value.
    settings.pace = !options.rateGiven     ? radarsim::ReplayPace::Captured
                    : options.rate > 0     ? radarsim::ReplayPace::Rate
                                           : radarsim::ReplayPace::AsFastAsPossible;
    settings.rate = options.rate;
    settings.count = options.count;
    const auto start = std::chrono::steady_clock::now();
    // The lambdas pass in the socket and the stop flag; the first borrows sender by reference, so
    // sender has to stay alive for the whole call.
    const radarsim::ReplayCounts counts = radarsim::replayCapture(
        capture, settings, [&](const std::uint8_t* bytes, std::size_t length) { return sender.send(bytes, length); },
        [] { return interrupted.load(); }, stderr);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A run too short for the clock to measure shows 0 instead of dividing by zero.
    const double perSecond = seconds > 0 ? static_cast<double>(counts.sent) / seconds : 0;
    const double gbits = seconds > 0 ? static_cast<double>(counts.bytes) * 8 / seconds / 1e9 : 0;
    // The strings built inside the argument list live until printf returns, so their c_str()
    // pointers hold for the call.
    std::printf("radarsim: replayed %llu datagrams of port %u from %s in %.2f s (%.0f datagrams/s, %.2f Gbit/s); "
                "%llu frames read%s, %s%s\n",
                static_cast<unsigned long long>(counts.sent), options.capturePort, options.replay.c_str(), seconds,
                perSecond, gbits, static_cast<unsigned long long>(counts.frames),
                counts.complete ? "" : " (ended before the capture's end)", radarsim::skipSummary(counts).c_str(),
                counts.sendFailed ? (", " + std::to_string(counts.sendFailed) + " datagrams could not be sent").c_str()
                                  : "");
    if (!capture.damage().empty())
        std::fprintf(stderr, "radarsim: the capture ends early after frame %llu: %s\n",
                     static_cast<unsigned long long>(counts.frames), capture.damage().c_str());
    if (counts.complete && counts.sent + counts.sendFailed == 0)
        std::fprintf(stderr, "radarsim: the capture holds no UDP datagram for port %u\n", options.capturePort);
    // Finding no datagram is a failure only when the capture was read to its end; a replay that
    // ended early may not have reached one yet.
    const bool nothing = counts.complete && counts.sent + counts.sendFailed == 0;
    // Failed sends or a damaged capture also give status 1, even if other datagrams went out.
    return counts.sendFailed || !capture.damage().empty() || nothing ? 1 : 0;
}

}  // namespace

// Runs either the replay or the generator loop. The exit status is 2 for a refused command line
// (from parse() itself), 1 for an exception, a failed send or a replay that replay() reports as
// failed, and 0 otherwise.
int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    if (!options.replay.empty()) {
        try {
            return replay(options);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "radarsim: %s\n", e.what());
            return 1;
        }
    }
    try {
        // Just one of the two gets set, and a non-null fragmenting selects the path in the loop
        // and in the summary. They are declared out here so that the sender outlives the if.
        std::unique_ptr<netcheck::UdpSender> udp;
        std::unique_ptr<radarsim::FragmentingSender> fragmenting;
        if (options.fragmentMtu)
            fragmenting.reset(new radarsim::FragmentingSender(options.group, static_cast<std::uint16_t>(options.port),
                                                              options.fragmentMtu, options.allowVeth,
                                                              options.allowRealNetwork));
        else
            udp.reset(new netcheck::UdpSender(options.group, static_cast<std::uint16_t>(options.port),
                                              options.allowRealNetwork));
        radarsim::PacketGenerator generator(options.schedule);
        // Taken once the sender and the generator exist, so the time to build them enters neither
        // the pacing nor the rates.
        const auto start = std::chrono::steady_clock::now();
        std::uint64_t packets = 0, bytes = 0, failed = 0;
        // Repeats use up --count, wrong-length datagrams do not, because only real packets add to
        // the counter.
        while (!interrupted && (options.count == 0 || packets < options.count)) {
            const radarsim::Datagram d = generator.next();
            // A wrong-length datagram skips the wait and goes out right behind the packet it
            // follows.
            if (d.isPacket && options.rate > 0) {
                // Due times count from the start, not from the last send, so small delays do not
                // add up: at 20000 packets a second, the packet sent when packets is 3 is due 150
                // microseconds after the start. A loop that runs late does not sleep and so
                // catches up.
                const auto due = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                             std::chrono::duration<double>(static_cast<double>(packets) / options.rate));
                std::this_thread::sleep_until(due);
            }
            // The counter is raised only after the send, so the + 1 numbers packets from 1: with
            // --drop-fragment-every 5, the first to lose a fragment is sent while packets is 4.
            const bool leaveOneOut =
                d.isPacket && options.dropFragmentEvery && (packets + 1) % options.dropFragmentEvery == 0;
            const bool sent = fragmenting ? fragmenting->send(d.bytes, d.length, leaveOneOut) : udp->send(d.bytes, d.length);
            // One failure does not end the run; it shows up in the summary and in the exit status.
            if (!sent) ++failed;
            bytes += d.length;
            // Counts attempts, failed sends included, so --count and the pacing move on even when
            // nothing gets through.
            if (d.isPacket) ++packets;
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double perSecond = seconds > 0 ? static_cast<double>(packets) / seconds : 0;
        // Payload bits only, without IP and UDP headers: 20000 packets in one second are 20000 *
        // 27840 * 8 bits, shown as 4.45 Gbit/s.
        const double gbits = seconds > 0 ? static_cast<double>(bytes) * 8 / seconds / 1e9 : 0;
        // Stays empty with the UDP socket, and the summary then says nothing about fragments.
        std::string fragments;
        if (fragmenting)
            fragments = " as " + std::to_string(fragmenting->fragmentsSent()) + " IP fragments of at most " +
                        std::to_string(options.fragmentMtu) + " bytes, " +
                        std::to_string(fragmenting->fragmentsLeftOut()) + " left out";
        std::printf("radarsim: sent %llu packets in %.2f s (%.0f packets/s, %.2f Gbit/s)%s%s\n",
                    static_cast<unsigned long long>(packets), seconds, perSecond, gbits, fragments.c_str(),
                    failed ? (", " + std::to_string(failed) + " datagrams could not be sent").c_str() : "");
        // Being stopped by a signal is a normal end: the status here depends on failed sends
        // alone.
        return failed ? 1 : 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "radarsim: %s\n", e.what());
        return 1;
    }
}
