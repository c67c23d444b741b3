// streamreplay: sends a recorded .dat file (8192-byte records) back as the radar stream.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "Pacing.hpp"
#include "UdpSender.hpp"

namespace {

const char* const Usage =
    "usage: streamreplay FILE [options]\n"
    "  --rate N               datagrams per second, 0 = as fast as possible; default 1000\n"
    "  --count N              datagrams to send, 0 = the whole file; default 0\n"
    "  --addr A               destination address; default 127.0.0.1\n"
    "  --port P               destination port; default 13251\n"
    "  --allow-real-network   allow multicast outside a private network namespace\n"
    "  --help                 this text\n";

// The whole text must be a number: strtod has to consume at least one character and stop at the
// terminator, so "", "10x" and "-1" are refused. NaN is refused too, because its comparison with 0
// is false. value is overwritten even on failure, so a caller must not go on with it.
bool number(const char* text, double& value) {
    char* end = nullptr;
    value = std::strtod(text, &end);
    return end != text && *end == '\0' && value >= 0;
}

}  // namespace

int main(int argc, char** argv) {
    double rate = 1000, count = 0, port = 13251;
    std::string address = "127.0.0.1", file;
    bool allowRealNetwork = false;
    for (int k = 1; k < argc; ++k) {
        const std::string option = argv[k];
        // An option that needs a value but stands last matches no branch below and ends up as a
        // bad option.
        const bool hasValue = k + 1 < argc;
        bool ok = true;
        if (option == "--help") {
            std::printf("%s", Usage);
            return 0;
        } else if (option == "--allow-real-network") {
            allowRealNetwork = true;
        } else if (option == "--rate" && hasValue) {
            ok = number(argv[++k], rate);
        } else if (option == "--count" && hasValue) {
            ok = number(argv[++k], count);
        } else if (option == "--addr" && hasValue) {
            address = argv[++k];
        } else if (option == "--port" && hasValue) {
            // The bounds keep the later cast to 16 bits within range.
            ok = number(argv[++k], port) && port > 0 && port < 65536;
        } else if (option.rfind("--", 0) != 0 && file.empty()) {
            // Only the first argument without leading dashes is taken as the recording; a second
            // one is an error.
            file = option;
        } else {
            ok = false;
        }
        if (!ok) {
            std::fprintf(stderr, "streamreplay: bad option or value near '%s'\n%s", option.c_str(), Usage);
            return 2;
        }
    }
    if (file.empty()) {
        std::fprintf(stderr, "streamreplay: no recording named\n%s", Usage);
        return 2;
    }

    std::FILE* input = std::fopen(file.c_str(), "rb");
    if (!input) {
        std::perror(("streamreplay: " + file).c_str());
        return 1;
    }
    int status = 0;
    try {
        netcheck::UdpSender sender(address, static_cast<std::uint16_t>(port), allowRealNetwork);
        streamsim::installStopSignals();
        unsigned char record[8192];
        const auto total = static_cast<std::uint64_t>(count);
        const streamsim::Pacer pacer(rate);
        std::uint64_t sent = 0;
        while ((total == 0 || sent < total) && !streamsim::stopRequested()) {
            // Reading before waiting has the record ready when it falls due, and the end of the
            // file ends the loop without a pointless wait.
            if (std::fread(record, 1, sizeof record, input) != sizeof record) break;  // a short tail is no record
            pacer.waitFor(sent);
            // waitFor also returns early on a stop signal; without this second test one more
            // record would go out ahead of its time.
            if (streamsim::stopRequested()) break;
            if (!sender.send(record, sizeof record)) {
                std::fprintf(stderr, "streamreplay: send failed\n");
                status = 1;
                break;
            }
            // Counts successful sends only, and doubles as the number of the next record to wait
            // for.
            ++sent;
        }
        std::printf("%s\n", streamsim::summary("streamreplay", sent, sent * sizeof record, pacer.elapsedSeconds()).c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "streamreplay: %s\n", e.what());
        status = 1;
    }
    // Reached after a normal end, a failed send and a caught exception alike, so the file is
    // closed on each of these paths.
    std::fclose(input);
    return status;
}
