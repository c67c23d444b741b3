// The stream build's PRI and CIP extraction fed arbitrary datagram sequences, through the
// same steps the requests run (PulseExtraction.hpp), with datagrams held in memory in place
// of the queue.
//
// The modes are the module's own in shape (the UAS block marker, the weather run marker,
// the same discard, search limit and marker-to-PRI offsets relative to the PRI), but with
// PRI and CIP lengths the input picks: from a little over one datagram (the steps take a
// datagram's rest into a PRI or CIP, and the PRI's start lies in a datagram after the
// marker's, so no mode is shorter; the module's PRIs are 6672 and more) to a little over
// two datagrams for a PRI and five for a CIP. The steps are the same code
// for every length, while a full-size CIP (over a million samples) would cost each
// execution milliseconds; these lengths reach the same branches in a few datagrams, so the
// fuzzer runs thousands of inputs a second.
//
// Input, read from the front (bytes past the end read as 0):
//   PRI length (2 bytes, little-endian): 4113 + value modulo 5000
//   CIP length (2 bytes): 4096 + value modulo 16000
//   then up to six requests, each
//   kind (byte: 0 INIT_PRI_UAS, 1 GET_UAS_CIP, 2 INIT_PRI_WX, 3 GET_WX_CIP, modulo 4),
//   count (byte, modulo 13): datagrams that arrive before the request,
//   one recipe per datagram: shape byte (modulo 4)
//     0 ramp:  sample g of the stream is 1 + g mod 65535 (never zero)
//     1 zeros: all 4096 samples zero
//     2 gap:   the ramp with a run of zeros: start (2 bytes, modulo 4096), length (byte)
//     3 raw:   n (byte), then n bytes, repeated over the datagram's 8192 bytes (n = 0: zeros)
// Datagrams a request leaves stay queued for the next; a request that finds the queue empty
// sees the end of its wait. Every datagram, the current one and `pack` live in buffers of
// exactly 4096 samples, and PRI and CIP in buffers of exactly their length, so
// AddressSanitizer catches any access past an end. After every request:
//   - UDP_index is within 0..4096, and 4096 when a PRI request gave up;
//   - no more than a PRI or CIP was filled, and all of it when complete;
//   - the samples filled are one unbroken run of the stream as sent: a CIP goes on exactly
//     where the request before it left the position, a PRI ends where it leaves it;
//   - complete or timed out, the position is just after the last sample filled, so no
//     sample is ever delivered twice.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "PulseExtraction.hpp"
#include "UDPStruct.hpp"

using namespace corvid::sdr::pulsetap;  // the stream build's pieces under test

namespace {

void require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t byte() { return size_ ? (--size_, *data_++) : 0; }
    std::uint16_t u16() {
        const std::uint16_t low = byte();
        return static_cast<std::uint16_t>(low | (byte() << 8));
    }
    bool empty() const { return size_ == 0; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

struct Recipe {
    std::uint8_t shape = 0;
    std::uint16_t gapStart = 0;
    std::uint8_t gapLength = 0;
    std::vector<std::uint8_t> raw;
};

// The harness's own loops (making datagrams, checking runs) are left out of the coverage
// feedback: the fuzzer is to steer by the extraction's branches, and tracing each of the
// harness's per-sample comparisons cost most of every execution.
#define HARNESS_ONLY __attribute__((no_sanitize("coverage"), noinline))

// 1 + k mod 65535 for every k a datagram can start at and span: the ramp without a
// division per sample.
const std::vector<std::uint16_t>& ramp() {
    static const std::vector<std::uint16_t> table = [] {
        std::vector<std::uint16_t> t(65535 + 4096);
        for (std::size_t k = 0; k < t.size(); ++k) t[k] = static_cast<std::uint16_t>(1 + k % 65535);
        return t;
    }();
    return table;
}

// Every datagram sent, by its number; sample(g) is stream sample g.
class Stream {
public:
    std::int64_t add(Reader& in) {
        Recipe r;
        r.shape = in.byte() % 4;
        if (r.shape == 2) {
            r.gapStart = in.u16() % 4096;
            r.gapLength = in.byte();
        } else if (r.shape == 3) {
            const std::uint8_t n = in.byte();
            for (int k = 0; k < n; ++k) r.raw.push_back(in.byte());
        }
        recipes_.push_back(std::move(r));
        return static_cast<std::int64_t>(recipes_.size()) - 1;
    }

    HARNESS_ONLY std::uint16_t sample(std::int64_t g) const {
        const Recipe& r = recipes_[static_cast<std::size_t>(g / 4096)];
        const std::int64_t k = g % 4096;
        const auto ramp = static_cast<std::uint16_t>(1 + g % 65535);
        switch (r.shape) {
            case 0: return ramp;
            case 1: return 0;
            case 2: return k >= r.gapStart && k < r.gapStart + r.gapLength ? 0 : ramp;
            default: {
                if (r.raw.empty()) return 0;
                const std::size_t n = r.raw.size();
                return static_cast<std::uint16_t>(r.raw[(2 * k) % n] | (r.raw[(2 * k + 1) % n] << 8));
            }
        }
    }

    HARNESS_ONLY void fill(std::int64_t datagram, std::uint16_t* samples) const {
        const Recipe& r = recipes_[static_cast<std::size_t>(datagram)];
        if (r.shape == 3) {
            // The raw bytes repeated over the datagram: copied once, then doubled.
            unsigned char* bytes = reinterpret_cast<unsigned char*>(samples);
            const std::size_t n = r.raw.size();
            if (n == 0) {
                std::memset(bytes, 0, 8192);
                return;
            }
            std::size_t have = std::min<std::size_t>(n, 8192);
            std::memcpy(bytes, r.raw.data(), have);
            while (have < 8192) {
                const std::size_t more = std::min(have / n * n, 8192 - have);
                std::memcpy(bytes + have, bytes, more);
                have += more;
            }
            return;
        }
        if (r.shape == 1) {
            std::memset(samples, 0, 4096 * sizeof(std::uint16_t));
            return;
        }
        // The ramp, copied from a table of it; then the gap's zeros.
        std::memcpy(samples, ramp().data() + (datagram * 4096) % 65535, 4096 * sizeof(std::uint16_t));
        if (r.shape == 2 && r.gapStart < 4096) {
            const std::size_t length = std::min<std::size_t>(r.gapLength, 4096u - r.gapStart);
            std::memset(samples + r.gapStart, 0, length * sizeof(std::uint16_t));
        }
    }

private:
    std::vector<Recipe> recipes_;
};

// The queue's stand-in: the same take/keepLast contract as RequestStream.
class MemorySource {
public:
    MemorySource(const Stream& stream, std::deque<std::int64_t>& queued, UDPStruct& pack, bool& packHoldsData,
                 std::int64_t& packDatagram)
        : stream_(stream), queued_(queued), pack_(pack), packHoldsData_(packHoldsData), packDatagram_(packDatagram),
          current_(new std::uint16_t[Samples_Per_Datagram]) {}

    // An empty queue ends the wait and leaves the datagram held as the last one taken.
    const std::uint16_t* take() {
        if (queued_.empty()) return nullptr;
        heldDatagram_ = queued_.front();
        queued_.pop_front();
        stream_.fill(heldDatagram_, current_.get());
        held_ = true;
        lastTaken = heldDatagram_;
        return current_.get();
    }

    // Nothing waits here, so a budget has nothing to count.
    void startBudget() {}

    // Places numbered from 1 as the module numbers them; nothing here has an arrival stamp.
    StreamPlace at(std::int32_t sample) const {
        return StreamPlace{static_cast<std::uint64_t>(heldDatagram_ + 1), sample, 0};
    }
    StreamPlace packAt(std::int32_t sample) const {
        return StreamPlace{static_cast<std::uint64_t>(packDatagram_ + 1), sample, 0};
    }

    void keepLast() {
        if (!held_) return;
        std::memcpy(pack_.data, current_.get(), Datagram_Bytes);
        packHoldsData_ = true;
        packDatagram_ = heldDatagram_;
        held_ = false;
    }

    std::int64_t lastTaken = -1;  // number of the last datagram taken in this request

private:
    const Stream& stream_;
    std::deque<std::int64_t>& queued_;
    UDPStruct& pack_;
    bool& packHoldsData_;
    std::int64_t& packDatagram_;
    std::unique_ptr<std::uint16_t[]> current_;
    bool held_ = false;
    std::int64_t heldDatagram_ = -1;
};

// True when the `count` samples at `from` are all zero.
HARNESS_ONLY bool allZero(const std::uint16_t* from, std::size_t count) {
    static const std::uint16_t zeros[4096] = {};
    for (std::size_t k = 0; k < count; k += 4096)
        if (std::memcmp(from + k, zeros, std::min<std::size_t>(4096, count - k) * sizeof(std::uint16_t)) != 0)
            return false;
    return true;
}

HARNESS_ONLY void requireRun(const Stream& stream, const std::uint16_t* staging, std::int32_t filled,
                std::int64_t first, const char* what) {
    std::uint16_t datagram[Samples_Per_Datagram];
    std::int64_t g = first;
    for (std::int32_t k = 0; k < filled;) {
        stream.fill(g / 4096, datagram);
        const std::int32_t from = static_cast<std::int32_t>(g % 4096);
        const std::int32_t n = std::min(filled - k, 4096 - from);
        if (std::memcmp(staging + k, datagram + from, static_cast<std::size_t>(n) * 2) != 0)
            require(false, what);
        k += n;
        g += n;
    }
}

// `real` with another PRI and CIP length: every other figure keeps its relation to the PRI
// (discard three PRIs, search limit four, the PRI starting as far before the marker's end).
pulse::Mode scaled(const pulse::Mode& real, std::int32_t priLength, std::int32_t cipLength) {
    pulse::Mode mode = real;
    mode.priLength = priLength;
    mode.markerToPri = priLength - (real.priLength - real.markerToPri);
    mode.discardLength = real.discardLength / real.priLength * priLength;
    mode.searchLimit = real.searchLimit / real.priLength * priLength;
    mode.cipLength = cipLength;
    return mode;
}

// Every note printed (into /dev/null), so their formatting runs with every input.
const corvid::base::Messages printEverything(false);

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The requests' diagnostic lines would drown libFuzzer's own.
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in(data, size);
    Stream stream;
    std::deque<std::int64_t> queued;
    std::unique_ptr<UDPStruct> pack(new UDPStruct());
    std::memset(pack->data, 0, Datagram_Bytes);
    bool packHoldsData = false;
    std::int64_t packDatagram = -1;
    std::int32_t UDP_index = 0;
    std::int32_t bCount = 0;
    const std::int32_t priLength = 4113 + in.u16() % 5000;
    const std::int32_t cipLength = 4096 + in.u16() % 16000;
    const pulse::Mode uas = scaled(pulse::Uas, priLength, cipLength);
    const pulse::Mode wx = scaled(pulse::Wx, priLength, cipLength);

    for (int request = 0; request < 6 && !in.empty(); ++request) {
        const int kind = in.byte() % 4;
        const int count = in.byte() % 13;
        for (int d = 0; d < count; ++d) queued.push_back(stream.add(in));

        const pulse::Mode& mode = kind < 2 ? uas : wx;
        const bool pri = kind % 2 == 0;
        // Exactly one PRI or CIP long, zeroed (new[]() is a memset, not a traced loop).
        const std::size_t stagingLength = static_cast<std::size_t>(pri ? mode.priLength : mode.cipLength);
        const std::unique_ptr<std::uint16_t[]> stagingBuffer(new std::uint16_t[stagingLength]());
        std::uint16_t* const staging = stagingBuffer.get();
        const bool carried = packHoldsData;
        const std::int64_t start = packDatagram * 4096 + UDP_index;
        const std::int64_t nextDatagram = queued.empty() ? -1 : queued.front();

        MemorySource source(stream, queued, *pack, packHoldsData, packDatagram);
        const pulse::Position position{*pack, packHoldsData, UDP_index, bCount};
        const pulse::Outcome outcome = pri ? pulse::extractPri(source, mode, position, staging, printEverything)
                                           : pulse::extractCip(source, mode, position, staging);

        require(UDP_index >= 0 && UDP_index <= 4096, "UDP_index stays within 0..4096");
        require(outcome.filled >= 0 && static_cast<std::size_t>(outcome.filled) <= stagingLength,
                "never more than one PRI or CIP");
        require(!outcome.complete || static_cast<std::size_t>(outcome.filled) == stagingLength,
                "a complete PRI or CIP is exactly its length");
        require(allZero(staging + outcome.filled, stagingLength - static_cast<std::size_t>(outcome.filled)),
                "nothing is written past the samples filled");
        // The stream index of a place (the datagrams here are numbered 0, 1, ... as queued).
        auto indexOf = [](const StreamPlace& p) {
            return static_cast<std::int64_t>(p.datagram - 1) * 4096 + p.sample;
        };
        if (outcome.complete)
            require(indexOf(outcome.last) - indexOf(outcome.first) + 1 == outcome.filled &&
                        indexOf(outcome.last) + 1 == packDatagram * 4096 + UDP_index,
                    "the places of the first and last sample span exactly the samples delivered");
        if (pri) {
            if (outcome.gaveUp) {
                require(UDP_index == 4096 && outcome.filled == 0, "a PRI request that gives up fills nothing");
                continue;
            }
            const std::int64_t end = outcome.complete ? packDatagram * 4096 + UDP_index : (source.lastTaken + 1) * 4096;
            requireRun(stream, staging, outcome.filled, end - outcome.filled, "a PRI is one run of the stream");
            require(packDatagram * 4096 + UDP_index == end, "after a PRI the position is just past it");
        } else {
            const std::int64_t first = carried ? start : nextDatagram * 4096;
            requireRun(stream, staging, outcome.filled, first, "a CIP goes on where the position was");
            if (packHoldsData)
                require(packDatagram * 4096 + UDP_index == first + outcome.filled,
                        "after a CIP the position is just past its last sample");
        }
    }
    return 0;
}
