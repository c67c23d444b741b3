// streamsim: sends the simulated radar stream as raw 8192-byte datagrams (4096 samples).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include "Pacing.hpp"
#include "StreamPattern.hpp"
#include "UdpSender.hpp"

namespace {

const char* const Usage =
    "usage: streamsim [options]\n"
    "  --mode uas|wx          stream of UAS PRIs (6672 samples) or weather PRIs (16996); default uas\n"
    "  --rate N               datagrams per second, 0 = as fast as possible; default 1000\n"
    "  --count N              datagrams to send, 0 = until SIGINT/SIGTERM; default 0\n"
    "  --offset N             filler samples before the first PRI (moves markers across datagrams); default 0\n"
    "  --echoes               radar echoes (four targets over noise, as radarsim --echoes) in place of the\n"
    "                         counting ramp, so that a range-Doppler map shows them; the markers stay\n"
    "  --addr A               destination address; default 127.0.0.1\n"
    "  --port P               destination port; default 13251\n"
    "  --allow-real-network   allow multicast outside a private network namespace\n"
    "  --help                 this text\n";

// Accepts a non-negative number that fills the whole argument, so "5s" fails at the 's'. Fractions
// pass: a rate of 0.5 means one datagram every two seconds, whereas count, offset and port lose
// their fraction when they are cast to integers.
bool number(const char* text, double& value) {
    char* end = nullptr;
    value = std::strtod(text, &end);
    return end != text && *end == '\0' && value >= 0;
}

}  // namespace

int main(int argc, char** argv) {
    streamsim::Mode mode = streamsim::Mode::Uas;
    double rate = 1000, count = 0, offset = 0, port = 13251;
    std::string address = "127.0.0.1";
    bool allowRealNetwork = false;
    bool echoes = false;
    for (int k = 1; k < argc; ++k) {
        const std::string option = argv[k];
        const bool hasValue = k + 1 < argc;
        bool ok = true;
        if (option == "--help") {
            std::printf("%s", Usage);
            return 0;
        } else if (option == "--allow-real-network") {
            allowRealNetwork = true;
        } else if (option == "--echoes") {
            echoes = true;
        } else if (option == "--mode" && hasValue) {
            // parseMode leaves mode untouched when it does not know the name, and the false result
            // leads to the usage text and exit status 2.
            ok = streamsim::parseMode(argv[++k], mode);
        } else if (option == "--rate" && hasValue) {
            ok = number(argv[++k], rate);
        } else if (option == "--count" && hasValue) {
            ok = number(argv[++k], count);
        } else if (option == "--offset" && hasValue) {
            ok = number(argv[++k], offset);
        } else if (option == "--addr" && hasValue) {
            address = argv[++k];
        } else if (option == "--port" && hasValue) {
            ok = number(argv[++k], port) && port > 0 && port < 65536;
        } else {
            ok = false;
        }
        if (!ok) {
            std::fprintf(stderr, "streamsim: bad option or value near '%s'\n%s", option.c_str(), Usage);
            return 2;
        }
    }

    try {
        netcheck::UdpSender sender(address, static_cast<std::uint16_t>(port), allowRealNetwork);
        // Installed only once the sender exists, so until then a signal still has its earlier
        // effect, by default ending the process.
        streamsim::installStopSignals();
        // The echo scene is built from the same mode as the generator, which meets the
        // constructor's demand for equal PRI lengths. The shared pointer keeps the echo generator
        // alive for as long as the stream uses it.
        streamsim::StreamGenerator generator =
            echoes ? streamsim::StreamGenerator(mode, static_cast<std::int64_t>(offset),
                                                std::make_shared<const radarsim::EchoGenerator>(
                                                    streamsim::streamEchoScene(mode)))
                   : streamsim::StreamGenerator(mode, static_cast<std::int64_t>(offset));
        std::uint16_t samples[4096];
        const auto total = static_cast<std::uint64_t>(count);
        // Made after the generator because its clock starts here: time spent setting up the echoes
        // would otherwise make the first datagrams overdue, and they would leave in a burst.
        const streamsim::Pacer pacer(rate);
        std::uint64_t sent = 0;
        while ((total == 0 || sent < total) && !streamsim::stopRequested()) {
            pacer.waitFor(sent);
            // Tells a wait cut short by a signal from one that ran its course, so nothing is sent
            // early on the way out.
            if (streamsim::stopRequested()) break;
            // Datagrams do not line up with PRIs. In UAS mode with offset 0, the second datagram
            // starts at index 4096 of PRI 0, and PRI 1 begins at its sample 6672 - 4096 = 2576.
            generator.fill(samples, 4096);
            // The samples are passed as they lie in memory, so they are handed over in the host's
            // byte order.
            if (!sender.send(samples, sizeof samples)) {
                std::fprintf(stderr, "streamsim: send failed\n");
                break;
            }
            ++sent;
        }
        // Printed after a stop signal or a failed send as well, with the datagrams that did go
        // out. At 1000 datagrams in one second this gives 8192000 bytes, or 65.5 Mbit/s.
        std::printf("%s\n", streamsim::summary("streamsim", sent, sent * sizeof samples, pacer.elapsedSeconds()).c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "streamsim: %s\n", e.what());
        return 1;
    }
    return 0;
}
