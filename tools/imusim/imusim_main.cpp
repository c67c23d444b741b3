// imusim: sends 56-byte IMU records, as the navigation unit does, to 224.0.0.1:55555.
// Record i is imusim::rampRecord(i) (or edgeRecord(i) with --edge-values), so a receiver
// knows what each record holds. --pause-after/--pause-ms go quiet now and then, long
// enough for navwatch to declare a time-out.
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include "ImuRecords.hpp"
#include "UdpSender.hpp"

namespace {

// The handler does nothing but set this flag, of a type that a signal handler may write; the send
// loop and the sleeps poll it.
volatile sig_atomic_t stopSignalled = 0;
void onSignal(int) { stopSignalled = 1; }

struct Options {
    std::string addr = "224.0.0.1";
    unsigned port = 55555;
    double rate = 100;               // records per second; 0 = as fast as possible
    unsigned long long count = 0;    // 0 = until killed
    unsigned long long pauseAfter = 0;  // go quiet after every N records; 0 = never
    unsigned long long pauseMs = 2000;
    bool edgeValues = false;
    bool allowRealNetwork = false;
};

void printHelp() {
    std::printf(
        "usage: imusim [options]\n"
        "Sends 56-byte IMU records (record i follows a known ramp) to a UDP address.\n"
        "  --addr A               destination address (default 224.0.0.1)\n"
        "  --port P               destination port (default 55555)\n"
        "  --rate HZ              records per second, 0 = as fast as possible (default 100)\n"
        "  --count N              records to send, 0 = until SIGINT/SIGTERM (default 0)\n"
        "  --pause-after N        go quiet after every N records (default 0 = never)\n"
        "  --pause-ms M           length of each quiet spell in ms (default 2000)\n"
        "  --edge-values          send the edge-value records (255 flags, NaN, infinity, 2^63 times)\n"
        "  --allow-real-network   allow multicast outside a private network namespace\n"
        "  --help                 this text\n");
}

// Accepts the text only when strtoull consumes it whole, so "12x" and an empty string are refused.
// errno is cleared first because strtoull sets it on overflow but does not reset it on success.
// The test for a first '-' is needed because strtoull accepts "-1" and wraps it to a huge value.
unsigned long long wholeNumber(const char* flag, const char* text) {
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || text[0] == '-')
        throw std::invalid_argument(std::string(flag) + " needs a whole number, got '" + text + "'");
    return value;
}

// Reads the arguments from left to right, so a repeated option takes its last value, and --help
// exits before later arguments are looked at. Bad input throws std::invalid_argument, which main
// reports with exit status 2.
Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        // Advances the loop's own index, so the value is not read again as a flag. Each call
        // consumes one argument, so an option must call it just once.
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) throw std::invalid_argument(flag + " needs a value");
            return argv[++i];
        };
        if (flag == "--help") {
            printHelp();
            std::exit(0);
        } else if (flag == "--addr") {
            o.addr = value();
        } else if (flag == "--port") {
            o.port = static_cast<unsigned>(wholeNumber("--port", value()));
            if (o.port == 0 || o.port > 65535) throw std::invalid_argument("--port must be 1 to 65535");
        } else if (flag == "--rate") {
            // Kept in a variable because the error message needs the text again, and a second
            // value() would take the next argument.
            const char* text = value();
            char* end = nullptr;
            o.rate = std::strtod(text, &end);
            // Written as a negated comparison so that NaN, which strtod accepts as "nan", is
            // refused along with negative rates.
            if (end == text || *end != '\0' || !(o.rate >= 0))
                throw std::invalid_argument(std::string("--rate needs a number of at least 0, got '") + text + "'");
        } else if (flag == "--count") {
            o.count = wholeNumber("--count", value());
        } else if (flag == "--pause-after") {
            o.pauseAfter = wholeNumber("--pause-after", value());
        } else if (flag == "--pause-ms") {
            o.pauseMs = wholeNumber("--pause-ms", value());
        } else if (flag == "--edge-values") {
            o.edgeValues = true;
        } else if (flag == "--allow-real-network") {
            o.allowRealNetwork = true;
        } else {
            throw std::invalid_argument("unknown option " + flag + " (see --help)");
        }
    }
    return o;
}

// Sleeps until `until` in short slices, so a signal ends the run promptly.
void sleepUntil(std::chrono::steady_clock::time_point until) {
    // A wait of 50 ms is slept as 20, 20 and 10, with the stop flag checked before each slice. A
    // time already past returns at once.
    constexpr auto slice = std::chrono::milliseconds(20);
    for (auto now = std::chrono::steady_clock::now(); !stopSignalled && now < until;
         now = std::chrono::steady_clock::now())
        std::this_thread::sleep_for(until - now < slice ? until - now : slice);
}

}  // namespace

// Exits with 2 for a bad command line, 1 when the sender cannot be set up or at least one record
// failed, and 0 otherwise, including a run ended by a signal.
int main(int argc, char** argv) {
    Options options;
    try {
        options = parse(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "imusim: %s\n", e.what());
        return 2;
    }

    // Installed before the socket is opened, so that a signal during the run leads to the summary
    // line instead of killing the process.
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    try {
        netcheck::UdpSender sender(options.addr, static_cast<std::uint16_t>(options.port), options.allowRealNetwork);
        using clock = std::chrono::steady_clock;
        const auto start = clock::now();
        auto next = start;
        // A rate of 100 gives 10 ms. Rate 0 must not reach the division; it gives a zero period,
        // which turns pacing off below.
        const auto period = options.rate > 0 ? std::chrono::duration_cast<clock::duration>(
                                                   std::chrono::duration<double>(1.0 / options.rate))
                                             : clock::duration::zero();
        unsigned long long sent = 0, failed = 0;
        for (unsigned long long i = 0; !stopSignalled && (options.count == 0 || i < options.count); ++i) {
            // With a value of 5 the quiet spells come before records 5 and 10. Record 0 is
            // excluded, as 0 % 5 is also 0, and no spell follows the last record of a counted run.
            if (options.pauseAfter > 0 && i > 0 && i % options.pauseAfter == 0) {
                sleepUntil(clock::now() + std::chrono::milliseconds(options.pauseMs));
                // Restarts the schedule after the spell; otherwise the records that fell due
                // meanwhile would go out in one burst.
                next = clock::now();
            }
            if (period > clock::duration::zero()) {
                sleepUntil(next);
                // Advances from the planned time, not from the present, so small delays do not add
                // up. After a late wake-up the next waits are shorter until the schedule is met
                // again.
                next += period;
            }
            // Either sleep may have been cut short by a signal, and the record must not go out
            // early then.
            if (stopSignalled) break;
            // The index moves on even when a send fails, so a lost record leaves a gap and later
            // ones keep their own numbers.
            const imusim::WireRecord wire =
                options.edgeValues ? imusim::toWire(imusim::edgeRecord(i)) : imusim::toWire(imusim::rampRecord(i));
            if (sender.send(wire.data(), wire.size()))
                ++sent;
            else
                ++failed;
        }
        const double seconds = std::chrono::duration<double>(clock::now() - start).count();
        // The elapsed time includes the quiet spells, so the printed rate falls below --rate when
        // pauses are used. The temporary failure text lives until the printf call has finished.
        std::printf("imusim: sent %llu records in %.2f s (%.0f records/s)%s\n", sent, seconds,
                    seconds > 0 ? static_cast<double>(sent) / seconds : 0.0,
                    failed ? (", " + std::to_string(failed) + " failed").c_str() : "");
        std::fflush(stdout);
        return failed ? 1 : 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "imusim: %s\n", e.what());
        return 1;
    }
}
